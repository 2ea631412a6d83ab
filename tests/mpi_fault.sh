#!/usr/bin/env bash
# A rank killed in the middle of a search: mpirun must end the job, with a
# status that is not 0 and a line naming the rank, and never hang.
# Usage: mpi_fault.sh PETRINET-EXPLORE-MPI
set -u
mpi=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
job=
trap '[ -n "$job" ] && kill -9 "$job" 2>/dev/null; rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0
# A counter without end: a level a state, far more levels than the test waits for.
python3 "$here/../bench/explore_nets.py" counter >"$work/petrinet1.txt"
cd "$work"
started=$SECONDS
timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np 3 "$mpi" --no-time --max-states 1000000000 \
  </dev/null >out 2>err &
job=$!

# The processes below `pid`, by their parents.
descendants() {
  local child
  for child in $(cat /proc/"$1"/task/*/children 2>/dev/null); do
    echo "$child"
    descendants "$child"
  done
}
# Rank 1, once every rank has started: the process of this job whose
# environment names it.
victim=
for _ in $(seq 1 300); do
  for pid in $(descendants "$job"); do
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx 'OMPI_COMM_WORLD_RANK=1' && victim=$pid
  done
  [ -n "$victim" ] && break
  sleep 0.1
done
if [ -z "$victim" ]; then
  echo "rank 1 never started"
  exit 1
fi
# Well into the search.
sleep 2
kill -9 "$victim"
wait "$job"
status=$?
job=
failed=0
if [ "$status" = 0 ]; then
  echo "mpirun ended with status 0 after a rank was killed"
  failed=1
fi
if [ $((SECONDS - started)) -ge 100 ]; then
  echo "mpirun hung after a rank was killed (stopped by the timeout)"
  failed=1
fi
if ! grep -qE "rank 1( |$|[^0-9])" err; then
  echo "no line naming rank 1 on standard error:"
  head -n 20 err
  failed=1
fi
[ "$failed" = 0 ] || cat err >&2
exit $failed
