#!/usr/bin/env bash
# The explorer over NP ranks against the threaded one, on the dining
# philosophers, a deep chain, nets of the explorer's cases and random nets:
# the reports (--no-time) and exit statuses must be equal, but for which of
# several shortest paths is printed. So the firing lines are compared by
# number only: each terminal state shown has as many as its depth says.
# Usage: mpi_compare.sh PETRINET-EXPLORE-MPI PETRINET-INSPECT PETRI-NETGEN NP
set -u
mpi=$1
inspect=$2
netgen=$3
np=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# MPI's own allocations outlive the program's end.
export ASAN_OPTIONS=${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}detect_leaks=0
failed=0

# compare NAME NET OPTION...
compare() {
  local name=$1 net=$2
  shift 2
  (cd "$work" && "$inspect" explore --no-time --threads 1 "$@" "$net" </dev/null >ref 2>&1; echo $? >ref-status)
  (cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" --no-time "$@" "$net" \
     </dev/null >out 2>err; echo $? >out-status)
  if ! cmp -s "$work/ref-status" "$work/out-status"; then
    echo "$name $*: exit status $(cat "$work/out-status"), the threaded explorer's $(cat "$work/ref-status")"
    head -n 20 "$work/err"
    failed=1
    return
  fi
  if ! diff <(grep -v '^Fire ' "$work/ref") <(grep -v '^Fire ' "$work/out") >"$work/diff"; then
    echo "$name $*: the report differs:"
    head -n 30 "$work/diff"
    failed=1
    return
  fi
  # Each path as long as its state's depth.
  local wrong
  wrong=$(awk '/^Terminal state [0-9]+, depth [0-9]+:$/ { if (open) bad = bad " " head; head = $3; want = $5 + 0; n = 0; open = 1; next }
               open && /^Fire / { ++n; next }
               open { if (n != want) bad = bad " " head; open = 0 }
               END { print bad }' "$work/out")
  if [ -n "${wrong// /}" ]; then
    echo "$name $*: the paths to terminal states$wrong are not as long as their depth"
    failed=1
  fi
}

compare philosophers "$here/../examples/philosophers/petrinet1.txt" --show 3
compare philosophers-compact "$here/../examples/philosophers/petrinet1.txt" --compact --show 2
python3 "$here/../bench/explore_nets.py" philosophers 5 >"$work/chairs.txt"
compare philosophers-with-chairs "$work/chairs.txt" --show 2
# Levels wide enough for the workers of a rank to share them, and for
# batches to fill and be taken in while the level is expanded.
python3 "$here/../bench/explore_nets.py" philosophers 9 >"$work/chairs9.txt"
compare philosophers-with-chairs-wide "$work/chairs9.txt" --show 2
compare philosophers-with-chairs-threads "$work/chairs9.txt" --show 2 --threads 3
# Many narrow levels: every one of them a meeting of the ranks.
python3 "$here/../bench/explore_nets.py" chain 300 >"$work/chain.txt"
compare chain "$work/chain.txt"
for case in explore-deadlock explore-values explore-equal-tokens explore-many-successors explore-mask-form-outgrown \
            explore-empty-record explore-no-places explore-no-places-loop explore-never-fired-alternative \
            explore-alternatives explore-buffer explore-choice-transitions explore-no-alternatives; do
  compare "$case" "$here/companion/$case/petrinet1.txt" --show 5
done
# With the lines that differ from run to run, after a terminal state's path
# (the ranks once waited for each other there).
(cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" --show 2 chain.txt \
   </dev/null >out 2>err)
status=$?
if [ "$status" != 0 ] || ! grep -q '^Bytes sent per state: [0-9.]*$' "$work/out" ||
   ! grep -q '^Bytes per state on each rank: [0-9.]* to [0-9.]* (the table.s and the parents. ranks), and at most [0-9.]* KiB of batches$' "$work/out"; then
  echo "with the times: exit status $status, expected 0 and the lines of the bytes sent and kept"
  head -n 20 "$work/err"
  failed=1
fi
# Every successor another rank owns is sent once, whichever worker sends
# it: the bytes sent are the same for 1 worker a rank and for 3 (whose
# batches once were counted by all of them at once, without a lock).
for threads in 1 3; do
  (cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" --threads "$threads" \
     chairs9.txt </dev/null >"sent-$threads" 2>err)
done
one=$(grep '^Bytes sent per state: ' "$work/sent-1")
three=$(grep '^Bytes sent per state: ' "$work/sent-3")
if [ -z "$one" ] || [ "$one" != "$three" ]; then
  echo "bytes sent with 1 worker a rank and with 3: '${one:-none}' and '${three:-none}', expected the same"
  failed=1
fi
# The state limit counts every rank's states, at the end of a level.
(cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" --no-time --max-states 100 \
   chairs.txt </dev/null >out 2>err)
status=$?
states=$(awk '/^States: / { print $2 }' "$work/out")
if [ "$status" != 3 ] || ! grep -qx 'Search: stopped at the state limit of 100 (--max-states)' "$work/out" ||
   [ "${states:-0}" -lt 100 ]; then
  echo "--max-states 100: exit status $status and ${states:-no} states, expected 3 and at least 100, with the limit's line"
  failed=1
fi
# A place past its tokens, met on one rank and named by rank 0: the second
# place, so that a rank that did not meet it (and would say the first) is
# not taken for the one that did. Ten seconds a search in a plain build,
# minutes with AddressSanitizer: at 2 ranks, in a plain build only.
if [ "$np" = 2 ] && ! grep -q __asan_init "$mpi"; then
  awk 'BEGIN {
    printf "var\nint g;\nplace\nG int 0\nP int 0\ntransition\nT : G ; G, P ;\ng\n\ng\n0"
    for (i = 1; i < 65536; i++) printf ",0"
    printf "\n~~\n"
  }' >"$work/full.txt"
  compare place-token-limit "$work/full.txt"
fi
for seed in $(seq 1 40); do
  "$netgen" "$seed" >"$work/random-$seed.txt"
  compare "random net $seed" "$work/random-$seed.txt" --show 3
done
exit $failed
