#!/usr/bin/env bash
# Explores a net with a state for every pair of numbers, with the address
# space limited, at 2 threads and at 256: many threads must not take the room
# of the states with what they reserve (stacks, malloc arenas, the table's
# blocks), so both runs store about as many states, stopped by the budget
# and saying it was the state table. 64 threads stored 189 states in 1 GiB.
# Usage: explore_threads_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
printf 'var\nint x, y;\nplace\nP int 0\nQ int 0\ntransition\nCountP : P ; P ;\nx\n\ny; y = x + 1;\n~~\nCountQ : Q ; Q ;\nx\n\ny; y = x + 1;\n~~\n' > petrinet1.txt

limit_kib=262144
declare -A states
for threads in 2 256; do
  limited_run "$threads threads: " 3 $limit_kib explore --no-time --threads $threads --max-states 4000000000
  expect_line "$threads threads: " '^Search: stopped before the state table passed the memory budget' \
    "saying that the state table passed the memory budget"
  states[$threads]=$(awk '/^States: / { print $2 }' actual)
done
if [ -z "${states[2]}" ] || [ -z "${states[256]}" ] || [ "${states[2]}" -lt 1000000 ] ||
   [ "$((2 * states[256]))" -lt "${states[2]}" ]; then
  echo "states at 2 threads: ${states[2]:-none}, at 256: ${states[256]:-none}"
  failed=1
fi
exit $failed
