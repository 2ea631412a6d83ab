#!/usr/bin/env bash
# The explorer's benchmark: each net of bench/explore_nets.py at 1 and at 8
# threads, with states/s, arcs/s and the state table's bytes per state.
#
#   bash bench/explore.sh PETRINET-INSPECT [NET...]
#
# NET picks nets by name (philosophers, records, join); the default is all.
# BENCH_THREADS (default "1 8") gives the thread counts, BENCH_REPEAT (default
# 3) the runs of which the fastest counts, BENCH_TIMEOUT (seconds, default
# 300) bounds each run.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 PETRINET-INSPECT [NET...]" >&2
  exit 2
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
nets=("$@")
[ ${#nets[@]} -gt 0 ] || nets=(philosophers records join)
threads=${BENCH_THREADS:-1 8}
repeat=${BENCH_REPEAT:-3}
timeout_s=${BENCH_TIMEOUT:-300}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-13s %-8s %7s %9s %10s %8s %10s %10s %8s %8s\n' \
  net size threads states arcs time_s states/s arcs/s B/state peak_MiB
printf '%s\n' "--------------------------------------------------------------------------------------------------"

# row NET LABEL ARGS...: the net made by explore_nets.py ARGS, at each thread count.
row() {
  local net=$1 label=$2
  shift 2
  python3 "$here/explore_nets.py" "$@" >"$work/petrinet1.txt"
  local t i
  for t in $threads; do
    local best= report=
    for ((i = 0; i < repeat; ++i)); do
      (cd "$work" && timeout "$timeout_s" "$program" explore --threads "$t" --show 0 </dev/null >"$work/out" 2>/dev/null)
      local status=$?
      if [ $status -ne 0 ]; then
        printf '%-13s %-8s %7s  exit status %s\n' "$net" "$label" "$t" "$status"
        continue 2
      fi
      local s
      s=$(awk '/^Time: / { print $2 }' "$work/out")
      if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$s
        cp "$work/out" "$work/best"
      fi
    done
    awk -v net="$net" -v label="$label" -v t="$t" '
      /^States: / { states = $2 }
      /^Arcs: / { arcs = $2 }
      /^Time: / { s = $2 }
      /^Table bytes per state: / { bytes = $5 }
      /^Peak memory: / { peak = $3 }
      END {
        rate = 0
        arcRate = 0
        if (s > 0) { rate = states / s; arcRate = arcs / s }
        printf "%-13s %-8s %7d %9d %10d %8.3f %10.3g %10.3g %8.1f %8.1f\n", net, label, t, states, arcs, s,
          rate, arcRate, bytes, peak
      }' "$work/best"
  done
}

for net in "${nets[@]}"; do
  case $net in
    philosophers) row philosophers "N=11" philosophers 11 ;;
    records) row records "N=6 K=9" records 6 9 ;;
    join) row join "N=18" join 18 ;;
    *) echo "unknown net: $net" >&2; exit 2 ;;
  esac
done
