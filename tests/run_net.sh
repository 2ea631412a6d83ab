#!/usr/bin/env bash
# Runs one whole-program case: the net in a fresh directory, standard input at
# its end, output compared byte for byte with "expected", exit status 0.
#
# A case directory holds petrinet1.txt and expected, or a "generate" script
# that writes both into the directory it runs in (for inputs too big to keep),
# or no petrinet1.txt at all (the missing file). A file "unreadable" makes
# petrinet1.txt a directory, which opens but cannot be read.
set -u
program=$1
case_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -f "$case_dir/generate" ]; then
  (cd "$work" && bash "$case_dir/generate") || { echo "generate failed"; exit 1; }
else
  [ -f "$case_dir/petrinet1.txt" ] && cp "$case_dir/petrinet1.txt" "$work/"
  cp "$case_dir/expected" "$work/expected"
fi
[ -f "$case_dir/unreadable" ] && mkdir "$work/petrinet1.txt"

(cd "$work" && "$program" </dev/null >actual 2>stderr)
status=$?
if [ $status -ne 0 ]; then
  echo "exit status $status, expected 0"
  cat "$work/stderr"
  exit 1
fi
if ! cmp -s "$work/expected" "$work/actual"; then
  echo "output differs from $case_dir/expected:"
  diff "$work/expected" "$work/actual" | head -n 40 | cut -c 1-300
  exit 1
fi
if [ -s "$work/stderr" ]; then
  echo "unexpected standard error:"
  head -n 40 "$work/stderr"
  exit 1
fi
exit 0
