#!/usr/bin/env bash
# Checks a branching-time formula of eighteen thousand parts on a chain of
# fifty thousand states, with the address space limited to what the search
# needs and far below what a bit per state for every part needs: the search
# is complete, and the check, not the kernel, says that it passed the
# memory budget; the verdict is unknown and the exit status 3.
# Usage: explore_ctl_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
printf 'var\nint x, y;\nplace\nP int 0\ntransition\nStep : P ; P ;\nx\nx < 49999\ny; y = x + 1;\n~~\n' > petrinet1.txt
# Sixty disjuncts of 299 EX each (the reader's nesting allows 300 levels).
one=$(printf 'EX %.0s' $(seq 299))true
formula=$(for i in $(seq 60); do printf '(%s) || ' "$one"; done)false

limited_run "" 3 131072 explore --no-time --threads 1 --show 0 --ctl "$formula"
expect_line "" '^Search: complete$' "saying that the search was complete"
expect_line "" '^Property: unknown (its check passed the memory budget of [0-9]* MiB)$' \
  "saying that the check passed the memory budget"
exit $failed
