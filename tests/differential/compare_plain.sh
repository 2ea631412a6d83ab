#!/usr/bin/env bash
# compare_plain.sh PLAIN FAST NETGEN [COUNT]: the simulator with its shortcuts
# (FAST) against the one firing by the definition alone (PLAIN) on COUNT
# random nets (default 100) of each kind the generator makes; every output
# must be the same.
set -u
here=$(cd "$(dirname "$0")" && pwd)
plain=$1 fast=$2
count=${4:-100}
keep=$(mktemp -d)
# A small output cap ends the endless nets early, and a long time limit keeps
# a slow (sanitized, busy) run from being cut where the other is not.
export PETRI_NETGEN=$3 COMPARE_KEEP=$keep COMPARE_JOBS=${COMPARE_JOBS:-4}
export COMPARE_CAP=${COMPARE_CAP:-200000} COMPARE_TIMEOUT=${COMPARE_TIMEOUT:-60}
status=0
seed=1
for options in "" "--finite" "--scalar" "--finite --cycles" "--items 6 --tokens 8"; do
  # shellcheck disable=SC2086
  bash "$here/../random/compare.sh" "$plain" "$fast" "$count" "$seed" $options || status=1
  seed=$((seed + count))
done
if [ $status -eq 0 ]; then rm -rf "$keep"; else echo "the nets that differ are in $keep"; fi
exit $status
