#!/usr/bin/env bash
# Explores a net with a state for every pair of numbers, with the address space
# limited far below what its states would need: the search must stop with
# its report, the line that says the memory budget stopped it, and exit
# status 3, never with an abort.
# Usage: explore_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
printf 'var\nint x, y;\nplace\nP int 0\nQ int 0\ntransition\nCountP : P ; P ;\nx\n\ny; y = x + 1;\n~~\nCountQ : Q ; Q ;\nx\n\ny; y = x + 1;\n~~\n' > petrinet1.txt

limit_kib=131072
(ulimit -v $limit_kib && exec timeout 250 "$program" explore --threads 4 --max-states 4000000000) \
  </dev/null >actual 2>stderr
status=$?
failed=0
if [ $status -ne 3 ]; then
  echo "exit status $status, expected 3"
  failed=1
fi
if [ -s stderr ]; then
  echo "unexpected standard error:"
  head -n 10 stderr
  failed=1
fi
if ! grep -q '^Search: stopped before the state table passed the memory budget' actual; then
  echo "no line saying that the memory budget stopped the search:"
  head -n 12 actual | cut -c 1-200
  failed=1
fi
# Far into the search: the budget struck the table, not the start.
states=$(awk '/^States: / { print $2 }' actual)
if [ -z "$states" ] || [ "$states" -lt 100000 ]; then
  echo "only ${states:-no} states: the search stopped too early"
  failed=1
fi
exit $failed
