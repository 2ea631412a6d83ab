#!/usr/bin/env bash
# petrinet-inspect listing on a place of two million initial tokens, with the
# address space limited to about what the net itself takes: the listing must
# be written as it is made, never held whole as text or as a list of lines.
# Usage: listing_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
n=2000000
{ printf 'place\nP int '; seq -s ', ' 1 $n; printf 'transition\n'; } > petrinet1.txt

# The tokens and the code compiled again for the listing take about 140 MiB
# of address space; the listing held as lines took about 280 MiB.
limit_kib=215000
(ulimit -v $limit_kib && exec timeout 120 "$program" listing) </dev/null >actual 2>stderr
status=$?
failed=0
if [ $status -ne 0 ]; then
  echo "exit status $status, expected 0"
  tail -n 2 actual | cut -c 1-200
  failed=1
fi
if [ -s stderr ]; then
  echo "unexpected standard error:"
  head -n 10 stderr
  failed=1
fi
lines=$(wc -l <actual)
if [ "$lines" -ne $((n + 4)) ]; then
  echo "$lines lines, expected $((n + 4))"
  failed=1
fi
last="$((n - 1)): TADS 0 $n"
if [ "$(tail -n 1 actual)" != "$last" ]; then
  echo "the last line is not \"$last\":"
  tail -n 1 actual | cut -c 1-200
  failed=1
fi
exit $failed
