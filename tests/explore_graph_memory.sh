#!/usr/bin/env bash
# Explores with --graph a net whose every state has fifty arcs, with the
# address space limited far below what its arcs would need: the search must
# stop with its report, say that the budget stopped it, compute no
# components, and exit with status 3, never with an abort. The kept arcs take
# most of the budget, but the allocation that finds it gone may be the
# table's growth as well as a worker's next block of arcs.
# Usage: explore_graph_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
steps=$(seq -s ', ' 1 50)
printf 'var\nint x, c, y;\nplace\nP int 0\nC int %s\ntransition\nStep : P, C ; P, C ;\nx\nc\nx < 100000000\ny; y = x + c;\nc\n~~\n' "$steps" > petrinet1.txt

for threads in 1 4; do
  limited_run "$threads threads: " 3 131072 explore --graph --no-time --threads $threads --show 0
  expect_line "$threads threads: " "^Search: stopped before \(a worker's buffers\|the state table\) passed the memory budget" \
    "saying that the memory budget stopped the search"
  expect_line "$threads threads: " '^Components: not computed (the search stopped)$' "saying no components were computed"
done
exit $failed
