#!/usr/bin/env bash
# compare.sh REF_BIN NEW_BIN COUNT [FIRST_SEED] [generator options]
#
# Runs two builds of the simulator on COUNT random nets (seeds FIRST_SEED,
# FIRST_SEED+1, ...; default 1) and reports every seed whose output or exit
# status differs. Each run gets a fresh directory, standard input at its end,
# a time limit (COMPARE_TIMEOUT seconds, default 10) and an output cap
# (COMPARE_CAP bytes, default 2 MB). Two runs that were both cut short (time
# limit or cap) count as the same when one output is a prefix of the other.
# The nets of differing seeds are kept in COMPARE_KEEP (default a new
# directory under /tmp). COMPARE_JOBS runs in parallel (default 4). A seed
# where only the reference was cut short and the new output continues it is
# listed as faster, not as a difference.
# PETRI_NETGEN names the generator (default: build/tests/random/petri_netgen
# of this tree). Exit status: 0 all same, 1 some differ, 2 bad usage.
set -u
if [ $# -lt 3 ]; then
  echo "usage: compare.sh REF_BIN NEW_BIN COUNT [FIRST_SEED] [generator options]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
ref=$(realpath "$1")
new=$(realpath "$2")
count=$3
shift 3
first=1
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  first=$1
  shift
fi
export COMPARE_REF=$ref COMPARE_NEW=$new
export COMPARE_OPTIONS="$*"
export COMPARE_TIMEOUT=${COMPARE_TIMEOUT:-10}
export COMPARE_CAP=${COMPARE_CAP:-2000000}
export PETRI_NETGEN=$(realpath "${PETRI_NETGEN:-$here/../../build/tests/random/petri_netgen}")
keep=${COMPARE_KEEP:-$(mktemp -d /tmp/compare.XXXXXX)}
mkdir -p "$keep"
export COMPARE_KEEP=$(realpath "$keep")
for bin in "$ref" "$new" "$PETRI_NETGEN"; do
  [ -x "$bin" ] || { echo "compare.sh: $bin is not an executable" >&2; exit 2; }
done

one_seed() {
  local seed=$1 work side status
  work=$(mktemp -d)
  # shellcheck disable=SC2086
  "$PETRI_NETGEN" "$seed" $COMPARE_OPTIONS >"$work/net" || { echo "seed $seed: generator failed"; rm -rf "$work"; return; }
  for side in ref new; do
    mkdir "$work/$side"
    cp "$work/net" "$work/$side/petrinet1.txt"
    local bin=$COMPARE_REF
    [ $side = new ] && bin=$COMPARE_NEW
    (cd "$work/$side" && timeout -k 2 "$COMPARE_TIMEOUT" "$bin" </dev/null 2>err | head -c "$COMPARE_CAP" >out
     status=${PIPESTATUS[0]}
     # A build that ignores SIGPIPE stops with status 0 and says so on
     # standard error when the cap's reader leaves: cut short all the same.
     [ "$status" = 0 ] && grep -q 'write error: Broken pipe' err && status=141
     echo "$status" >status)
  done
  local a b
  a=$(cat "$work/ref/status")
  b=$(cat "$work/new/status")
  local la lb
  la=$(stat -c %s "$work/ref/out")
  lb=$(stat -c %s "$work/new/out")
  # Cut short by the time limit, or by the cap (whatever the program then
  # did on the broken pipe: died of SIGPIPE or reported the write error).
  cut_short() { [ "$1" = 124 ] || [ "$1" = 137 ] || [ "$2" -ge "$COMPARE_CAP" ]; }
  local same=0
  if [ "$a" = "$b" ] && cmp -s "$work/ref/out" "$work/new/out"; then
    same=1
  elif cut_short "$a" "$la" && cut_short "$b" "$lb"; then
    local n=$((la < lb ? la : lb))
    cmp -s -n "$n" "$work/ref/out" "$work/new/out" && same=1
  fi
  # Only the reference was cut short and the new output goes on from where
  # it stopped: the new build is faster, not different.
  if [ $same = 0 ] && cut_short "$a" "$la" && ! cut_short "$b" "$lb" && cmp -s -n "$la" "$work/ref/out" "$work/new/out"; then
    echo "seed $seed: faster (the reference was cut short; the new build ends with status $b)"
    rm -rf "$work"
    return
  fi
  if [ $same = 0 ]; then
    cp "$work/net" "$COMPARE_KEEP/seed-$seed.txt"
    local line
    line=$(cd "$work" && cmp ref/out new/out 2>&1 | head -n 1)
    echo "seed $seed: DIFFERENT (status $a vs $b; ${line:-same output}) net: $COMPARE_KEEP/seed-$seed.txt"
  fi
  rm -rf "$work"
}
export -f one_seed

result=$(seq "$first" $((first + count - 1)) | xargs -P "${COMPARE_JOBS:-4}" -I{} bash -c 'one_seed {}')
[ -n "$result" ] && echo "$result" | sort -t' ' -k2 -n
result=$(echo "$result" | grep DIFFERENT)
if [ -n "$result" ]; then
  echo "$(echo "$result" | grep -c DIFFERENT) of $count seeds differ (options: ${COMPARE_OPTIONS:-none})"
  exit 1
fi
echo "all $count seeds the same (options: ${COMPARE_OPTIONS:-none})"
rmdir "$COMPARE_KEEP" 2>/dev/null
exit 0
