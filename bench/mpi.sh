#!/usr/bin/env bash
# The MPI explorer's benchmark: the dining philosophers with chairs at each
# size of BENCH_MPI_SIZES (default 11 12 13), on 1, 2, 4 and 8 ranks of one
# worker, beside the threaded explorer at 1 and 8 threads; a row a run: the
# states, the time, states per second, table bytes per state and bytes sent
# per state (rank 0's figures, the time the longest rank's).
# Usage: bench/mpi.sh PETRINET-EXPLORE-MPI PETRINET-INSPECT
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 PETRINET-EXPLORE-MPI PETRINET-INSPECT" >&2
  exit 2
fi
mpi=$(realpath "$1")
inspect=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
field() { awk -v key="$1" 'index($0, key ": ") == 1 { print substr($0, length(key) + 3) }' "$work/out"; }
row() {
  printf '%-14s %-12s %10s %10s %12s %8s %8s\n' "$1" "$2" "$(field States)" "$(field Time)" \
    "$(field 'States per second')" "$(field 'Table bytes per state')" "$(field 'Bytes sent per state')"
}
printf '%-14s %-12s %10s %10s %12s %8s %8s\n' net run states time states/s B/state sent/st
for n in ${BENCH_MPI_SIZES:-11 12 13}; do
  python3 "$here/explore_nets.py" philosophers "$n" >"$work/petrinet1.txt"
  for threads in 1 8; do
    (cd "$work" && "$inspect" explore --threads "$threads" petrinet1.txt </dev/null >out 2>&1)
    row "philosophers$n" "threads=$threads"
  done
  for np in 1 2 4 8; do
    (cd "$work" && mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" petrinet1.txt </dev/null >out 2>&1)
    row "philosophers$n" "ranks=$np"
  done
done
