#!/usr/bin/env bash
# Runs a program on a net that doubles its one place every round, with the
# address space limited: the run must end with the line "out of memory" and
# the expected exit status, never with an abort. The round that fails depends
# on the allocator, so the output is checked for its shape.
# Usage: out_of_memory.sh PROGRAM STATUS [ARGS...]
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
expected_status=$2
shift 2
. "$(dirname "$0")/address_limit.sh"
printf 'var\nint x;\nplace\nP int 1\ntransition\nDup : P ; P ;\nx\n\nx, x\n~~\n' > petrinet1.txt

# Room for the program and a few rounds, far less than the net asks for.
limit_kib=65536
(ulimit -v $limit_kib && exec timeout 120 "$program" "$@") </dev/null >actual 2>stderr
status=$?
failed=0
if [ $status -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  failed=1
fi
if [ -s stderr ]; then
  echo "unexpected standard error:"
  head -n 10 stderr
  failed=1
fi
if [ "$(tail -n 1 actual)" != "out of memory" ]; then
  echo "the last line is not \"out of memory\":"
  tail -n 3 actual | cut -c 1-200
  failed=1
fi
# Several rounds before the end: the limit struck the doubling, not the start.
if ! grep -qx 'Round 10' actual; then
  echo "no line \"Round 10\": the run failed too early"
  failed=1
fi
exit $failed
