#!/usr/bin/env bash
# Runs a program on a net that never stops (and whose listing is long), with
# standard output on a full device, closed, a pipe whose reader leaves
# after one line, and a file that reaches the file-size limit. Each run must end at once with the expected exit status and
# the one line
# "<name>: write error: <reason>" on standard error.
# Usage: write_failure.sh PROGRAM STATUS [ARGS...]
set -u
program=$1
expected_status=$2
shift 2
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# Enough initial tokens that the listing outgrows the pipe before it ends.
{ printf 'var\nint x;\nplace\nP int '; seq -s ', ' 1 100000
  printf 'transition\nLoop : P ; P ;\nx\n\nx\n~~\n'; } > petrinet1.txt

failed=0
check() {  # what status reason
  local expected="$name: write error: $3"
  if [ "$2" -ne "$expected_status" ]; then
    echo "$1: exit status $2, expected $expected_status"
    failed=1
  fi
  if [ "$(cat stderr)" != "$expected" ]; then
    echo "$1: standard error is not \"$expected\":"
    head -n 5 stderr
    failed=1
  fi
}

timeout 60 "$program" "$@" </dev/null >/dev/full 2>stderr
check "full device" $? "No space left on device"
timeout 60 "$program" "$@" </dev/null >&- 2>stderr
check "closed output" $? "Bad file descriptor"
timeout 60 "$program" "$@" </dev/null 2>stderr | head -n 1 >/dev/null
check "reader that left" "${PIPESTATUS[0]}" "Broken pipe"
# ulimit -f counts blocks of 1024 bytes; the output is far longer than one.
(ulimit -f 1 && exec timeout 60 "$program" "$@") </dev/null >limited 2>stderr
check "file-size limit" $? "File too large"
exit $failed
