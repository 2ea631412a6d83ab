#!/usr/bin/env bash
# A mode of petrinet-inspect explore whose output grows with its input, run
# small and large with the address space limited far below what the large
# run's output would take if held: it must be written as it is made, so both
# peaks are alike, and the large run must end whole.
#   walk: --walk of 5*10^4 and 5*10^6 steps on a net that never stops (about
#         90 bytes of lines a step); each ends with its summary and status 3.
#   dot:  --dot of 30 and 300 states with 1,600 modes each (a picture of about
#         30 MB); each has all its arcs and its closing brace, status 0.
# Usage: held_output.sh PETRINET-INSPECT PETRI_MAXRSS walk|dot
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
maxrss=$2
kind=$3
. "$(dirname "$0")/address_limit.sh"

# dot: states c = 0 .. $1; from each but the last, one arc for every pair x, y.
dot_net() {
  printf 'var\nint x, y, c, d;\nplace\nX int '
  seq -s ', ' 0 39 | tr -d '\n'
  printf '\nY int '
  seq -s ', ' 100 139 | tr -d '\n'
  printf '\nC int 0\ntransition\nT : X, Y, C ; X, Y, C ;\nx\ny\nc\nc < %s\nx\ny\nd; d = c + 1;\n~~\n' "$1"
}
case $kind in
  walk)
    sizes="50000 5000000"
    expected_status=3
    printf 'var\nint p;\nplace\nIdle int 1, 2\nWaiting int\nCritical int\nLock int 0\ntransition\n' >petrinet1.txt
    printf 'Request : Idle ; Waiting ;\np\n\np\n~~\nEnter : Waiting, Lock ; Critical ;\np\n0\n\np\n~~\n' >>petrinet1.txt
    printf 'Leave : Critical ; Idle, Lock ;\np\n\np\n0\n~~\n' >>petrinet1.txt
    ;;
  dot)
    sizes="29 299"
    expected_status=0
    ;;
  *) echo "unknown kind $kind"; exit 1 ;;
esac

limit_kib=131072
failed=0
for size in $sizes; do
  if [ "$kind" = walk ]; then
    args=(explore --walk "$size")
    ending=$(printf 'Steps: %s\nTerminal: no' "$size")
    summary() { tail -n 2; }
  else
    dot_net "$size" >petrinet1.txt
    args=(explore --dot)
    ending=$(printf '%s arcs\n}' $((size * 1600)))
    summary() { awk '/ -> / { arcs++ } { last = $0 } END { print arcs + 0 " arcs"; print last }'; }
  fi
  (ulimit -v $limit_kib && exec timeout 250 "$maxrss" "rss-$size" "$program" "${args[@]}") \
    </dev/null 2>stderr | summary >actual
  status=${PIPESTATUS[0]}
  if [ "$status" -ne $expected_status ]; then
    echo "$kind $size: exit status $status, expected $expected_status"
    failed=1
  fi
  if [ -s stderr ]; then
    echo "$kind $size: unexpected standard error:"
    head -n 10 stderr
    failed=1
  fi
  if [ "$(cat actual)" != "$ending" ]; then
    echo "$kind $size: the output does not end as expected:"
    cut -c 1-200 actual
    failed=1
  fi
done
set -- $sizes
small=$(cat "rss-$1" 2>/dev/null || echo 0)
large=$(cat "rss-$2" 2>/dev/null || echo 999999999)
# A few MiB of slack for the allocator and the stdio buffers.
if [ "$large" -gt $((small + 4096)) ]; then
  echo "$kind: peak of the large run ${large} KiB, of the small one ${small} KiB: the output is held"
  failed=1
fi
exit $failed
