#!/usr/bin/env bash
# One rank of two with its address space limited far below what its part of
# the states would need: the search must stop for every rank at the end of
# a level, with the report, the line that says the memory budget stopped it,
# and exit status 3; no rank is killed.
# Usage: mpi_memory.sh PETRINET-EXPLORE-MPI
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
printf 'var\nint x, y;\nplace\nP int 0\nQ int 0\ntransition\nCountP : P ; P ;\nx\n\ny; y = x + 1;\n~~\nCountQ : Q ; Q ;\nx\n\ny; y = x + 1;\n~~\n' > petrinet1.txt
timeout -k 5 250 mpirun --allow-run-as-root --oversubscribe -np 1 "$program" --no-time --max-states 1000000000 : \
  -np 1 prlimit --as=$((400 << 20)) "$program" --no-time --max-states 1000000000 </dev/null >actual 2>stderr
status=$?
if [ "$status" -ne 3 ]; then
  echo "exit status $status, expected 3"
  head -n 20 stderr
  failed=1
fi
expect_line "" '^Search: stopped before the state table passed the memory budget' \
  "saying that the memory budget stopped the search"
expect_line "" '^Terminal states: 0 (of the expanded states)$' "of the terminal states"
# Far into the search: the budget struck the table, not the start.
states=$(awk '/^States: / { print $2 }' actual)
if [ -z "$states" ] || [ "$states" -lt 1000000 ]; then
  echo "only ${states:-no} states: the search stopped too early"
  failed=1
fi
exit $failed
