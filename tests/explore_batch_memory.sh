#!/usr/bin/env bash
# Explores a net whose first state has 20,000 successors of about 10 KB each,
# for two states, with the address space limited far below what they take
# together: the successors must go to the state table a bounded batch at a
# time, and none be packed once the table is full. Held all at once, they
# took about 500 MB. Once with one-word tokens only (the fast path) and once
# with a place of records (the general path).
# Usage: explore_batch_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
n=20000
limit_kib=131072
for records in no yes; do
  {
    [ $records = yes ] && printf 'type\nobject R { int a, b; };\n'
    printf 'var\nint x, g;\nplace\nGo int 0\nP int '
    seq -s ', ' 0 $((n - 1)) | tr -d '\n'
    printf '\nQ int\n'
    [ $records = yes ] && printf 'Records R\n'
    printf 'transition\nTake : Go, P ; Q ;\ng\nx\n\nx\n~~\n'
  } > petrinet1.txt
  limited_run "records $records: " 3 $limit_kib explore --no-time --threads 2 --max-states 2
  expect_line "records $records: " '^Search: stopped at the state limit of 2 (--max-states)$' \
    "saying that the state limit stopped the search"
done
exit $failed
