#!/usr/bin/env bash
# The MPI explorer's benchmark: the dining philosophers with chairs at each
# size of BENCH_MPI_SIZES (default 12 13) and the largest contest instance
# beside the project (BENCH_MPI_MCC, default ../shared/mcc's
# SwimmingPool-PT-01, imported), on 1, 2, 4 and 8 ranks of one worker,
# beside the threaded explorer at 1 and 8 threads. Each run is the fastest
# of BENCH_MPI_REPEAT (default 3). A row a run: the states, the search's
# time, the speed-up (the ranks' over 1 rank, the threads' over 1 thread),
# the time of 8 threads over this one's, the bytes a state of each rank's
# table (the least and the most rank), the most KiB of batches a rank held,
# the bytes sent a state, the least and the most states a rank holds and
# time a rank waits at the levels' ends, and the load
# (the machine is shared: figures of one table are comparable, not those of
# another day).
# Usage: bench/mpi.sh PETRINET-EXPLORE-MPI PETRINET-INSPECT
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 PETRINET-EXPLORE-MPI PETRINET-INSPECT" >&2
  exit 2
fi
mpi=$(realpath "$1")
inspect=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
repeat=${BENCH_MPI_REPEAT:-3}
# Above every net here: the default limit stops philosophers 13 short.
limit="--max-states 100000000"
mcc=${BENCH_MPI_MCC-$here/../../shared/mcc/SwimmingPool-PT-01}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

field() { awk -v key="$1" 'index($0, key ": ") == 1 { print substr($0, length(key) + 3) }' "$2"; }
seconds() { field Time "$1" | awk '{ print $1 }'; }

# best NAME COMMAND...: runs it `repeat` times in $work, keeps the output
# of the fastest as $work/NAME.
best() {
  local name=$1 fastest=""
  shift
  for _ in $(seq "$repeat"); do
    (cd "$work" && "$@" </dev/null >run.out 2>&1)
    local t
    t=$(seconds "$work/run.out")
    if [ -n "$t" ] && { [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; }; then
      fastest=$t
      cp "$work/run.out" "$work/$name"
    fi
  done
  [ -n "$fastest" ] || cp "$work/run.out" "$work/$name"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "" || b == "" || b + 0 == 0) print "-"; else printf "%.2f", a / b }'; }

format='%-20s %-8s %10s %8s %8s %8s %12s %9s %8s %17s %13s %6s\n'
printf "$format" net run states time speed-up 8thr/run "B/state/rank" batch-KiB sent/st states/rank wait-s/rank load
bench() {
  local net=$1 label=$2
  best threads1 "$inspect" explore --threads 1 $limit petrinet1.txt
  best threads8 "$inspect" explore --threads 8 $limit petrinet1.txt
  local one eight
  one=$(seconds "$work/threads1")
  eight=$(seconds "$work/threads8")
  for run in threads1 threads8 ranks1 ranks2 ranks4 ranks8; do
    case $run in
    ranks*)
      best "$run" mpirun --allow-run-as-root --oversubscribe -np "${run#ranks}" "$mpi" $limit petrinet1.txt
      ;;
    esac
    local out=$work/$run t base perRank batches
    t=$(seconds "$out")
    case $run in
    threads*) base=$one ;;
    *) base=$(seconds "$work/ranks1") ;;
    esac
    perRank=$(field 'Bytes per state on each rank' "$out" | awk '{ print $1 "-" $3 }')
    [ -n "$perRank" ] || perRank=$(field 'Table bytes per state' "$out")
    batches=$(field 'Bytes per state on each rank' "$out" | awk '{ print $(NF - 3) }')
    states=$(field 'States on each rank' "$out" | awk '{ sub(",", "", $3); print $1 "-" $3 }')
    waits=$(field 'States on each rank' "$out" | awk '{ print $(NF - 3) "-" $(NF - 1) }')
    printf "$format" "$label" "$run" "$(field States "$out")" "$t" "$(ratio "$base" "$t")" "$(ratio "$eight" "$t")" \
      "$perRank" "${batches:--}" "$(field 'Bytes sent per state' "$out")" "${states:--}" "${waits:--}" \
      "$(awk '{ print $1 }' /proc/loadavg)"
  done
}

for n in ${BENCH_MPI_SIZES:-12 13}; do
  python3 "$here/explore_nets.py" philosophers "$n" >"$work/petrinet1.txt"
  bench philosophers "philosophers$n"
done
if [ -n "$mcc" ] && [ -f "$mcc/model.pnml" ]; then
  if "$inspect" import "$mcc/model.pnml" >"$work/petrinet1.txt" 2>"$work/import.err"; then
    bench mcc "$(basename "$mcc" | cut -c1-20)"
  else
    echo "$(basename "$mcc"): the import failed: $(head -n 1 "$work/import.err")"
  fi
fi
