#!/usr/bin/env bash
# petrinet-inspect explore --walk on a net that never stops, for 5*10^4 and
# for 5*10^6 steps, with the address space limited far below what the long
# walk's lines would take if held (about 90 bytes a step): each step must be
# written as it is taken, so both peaks are alike, and the long walk ends with
# its summary and status 3 (stopped by its step count).
# Usage: walk_memory.sh PETRINET-INSPECT PETRI_MAXRSS
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
maxrss=$2
. "$(dirname "$0")/address_limit.sh"
printf 'var\nint p;\nplace\nIdle int 1, 2\nWaiting int\nCritical int\nLock int 0\ntransition\n' > petrinet1.txt
printf 'Request : Idle ; Waiting ;\np\n\np\n~~\nEnter : Waiting, Lock ; Critical ;\np\n0\n\np\n~~\n' >> petrinet1.txt
printf 'Leave : Critical ; Idle, Lock ;\np\n\np\n0\n~~\n' >> petrinet1.txt

limit_kib=131072
failed=0
for steps in 50000 5000000; do
  (ulimit -v $limit_kib && exec timeout 250 "$maxrss" "rss-$steps" "$program" explore --walk $steps) \
    </dev/null 2>stderr | tail -n 2 >actual
  status=${PIPESTATUS[0]}
  if [ "$status" -ne 3 ]; then
    echo "$steps steps: exit status $status, expected 3"
    failed=1
  fi
  if [ -s stderr ]; then
    echo "$steps steps: unexpected standard error:"
    head -n 10 stderr
    failed=1
  fi
  if [ "$(cat actual)" != "$(printf 'Steps: %s\nTerminal: no' $steps)" ]; then
    echo "$steps steps: the walk does not end with its summary:"
    cut -c 1-200 actual
    failed=1
  fi
done
short=$(cat rss-50000 2>/dev/null || echo 0)
long=$(cat rss-5000000 2>/dev/null || echo 999999999)
# A few MiB of slack for the allocator and the stdio buffers.
if [ "$long" -gt $((short + 4096)) ]; then
  echo "peak of the long walk ${long} KiB, of the short one ${short} KiB: the walk holds its lines"
  failed=1
fi
exit $failed
