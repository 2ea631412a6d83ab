#!/usr/bin/env bash
# mcc_speed.sh PETRINET-INSPECT [DIR]: the explorer's states per second on
# imported contest models grown past the small instances of DIR (default
# ../shared/mcc beside the project): Philosophers-COL with 13 philosophers
# and TokenRing-COL with 12 processes (bench/scale_col.py), beside the
# dining-philosophers benchmark net of bench/explore_nets.py of 11, the same
# size class, each at 1 and 8 threads (BENCH_THREADS), the fastest of
# BENCH_REPEAT (default 3) runs. Says so in one line and exits 0 where DIR
# is absent.
set -u
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
dir=${2:-$here/../../shared/mcc}
threads=${BENCH_THREADS:-1 8}
repeat=${BENCH_REPEAT:-3}
if [ ! -d "$dir" ]; then
  echo "$dir is absent: the grown contest models are not measured"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/explore_nets.py" philosophers 11 >"$work/dining.txt"
# NAME SOURCE-INSTANCE SIZE: the instance's model grown to SIZE values, imported.
grow() {
  python3 "$here/scale_col.py" "$dir/$2/model.pnml" "$3" >"$work/$1.pnml" &&
    "$program" import "$work/$1.pnml" >"$work/$1.txt"
}
grow Philosophers-COL-13 Philosophers-COL-000005 13 || exit 1
# TokenRing's sort is of the processes 0 to N.
grow TokenRing-COL-12 TokenRing-COL-005 13 || exit 1
printf '%-24s %8s %9s %10s %8s %11s\n' net threads states arcs time_s states/s
for net in dining Philosophers-COL-13 TokenRing-COL-12; do
  for t in $threads; do
    best=
    for _ in $(seq "$repeat"); do
      "$program" explore --threads "$t" "$work/$net.txt" </dev/null >"$work/out" 2>&1 || exit 1
      s=$(awk '/^Time: / { print $2 }' "$work/out")
      if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
        best=$s
        cp "$work/out" "$work/best"
      fi
    done
    awk -v net="$net" -v t="$t" '/^States: / { s = $2 } /^Arcs: / { a = $2 } /^Time: / { x = $2 }
      END { printf "%-24s %8s %9s %10s %8.3f %11.0f\n", net, t, s, a, x, (x > 0 ? s / x : 0) }' "$work/best"
  done
done
