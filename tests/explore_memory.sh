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

limited_run "" 3 131072 explore --threads 4 --max-states 4000000000
expect_line "" '^Search: stopped before the state table passed the memory budget' \
  "saying that the memory budget stopped the search"
# Far into the search: the budget struck the table, not the start.
states=$(awk '/^States: / { print $2 }' actual)
if [ -z "$states" ] || [ "$states" -lt 100000 ]; then
  echo "only ${states:-no} states: the search stopped too early"
  failed=1
fi

# A compact search asked a property keeps each state's parent and hash
# beside its slot: those are charged too, and the property is left unknown.
limited_run "compact, with a property: " 3 131072 explore --threads 4 --compact --max-states 4000000000 --always 'count(P) >= 0'
expect_line "compact, with a property: " '^Search: stopped before the state table passed the memory budget' \
  "saying that the memory budget stopped the search"
expect_line "compact, with a property: " '^Property: unknown (the search stopped before it was answered)$' \
  "leaving the property unknown"

# The product search of a temporal property goes down one path millions of
# states deep: its stacks and its table are charged, and the property is
# left unknown.
limited_run "temporal: " 3 131072 explore --max-states 4000000000 --ltl 'G count(P) >= 0'
expect_line "temporal: " '^Property: unknown (the product search stopped before it passed the memory budget of [0-9]* MiB)$' \
  "leaving the temporal property unknown"
# With --compact the product states are packed markings again, on the
# stacks and as hashes in the table: charged the same.
limited_run "temporal, compact: " 3 131072 explore --compact --max-states 4000000000 --ltl 'G count(P) >= 0'
expect_line "temporal, compact: " '^Property: unknown (the product search stopped before it passed the memory budget of [0-9]* MiB)$' \
  "leaving the temporal property unknown"
exit $failed
