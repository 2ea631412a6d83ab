#!/usr/bin/env bash
# run.sh BUILD_DIR SECONDS JOBS: runs every fuzz target at once for SECONDS,
# sharing JOBS processes, each with its corpus in BUILD_DIR/corpus/ (kept
# from run to run) and its findings in BUILD_DIR/findings/. Fails on a crash,
# a sanitizer report, a leak, or an input that takes more than 10 s.
# The net targets start from the seed corpus of nets; the state and property
# targets, whose inputs are no nets, from their regressions.
set -u
build=$(realpath "$1")
seconds=$2
jobs=$3
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/seed_corpus.sh" "$build/tests/random/petri_netgen" "$build/seeds" || exit 1
targets=(pipeline companion state property pnml export mcc)
per_target=$((jobs / ${#targets[@]} > 0 ? jobs / ${#targets[@]} : 1))
# A smaller quarantine than the default 256 MB keeps many workers within the
# machine's memory; freed memory is still poisoned for a while.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
# Every input that once failed runs first, on its own.
for target in "${targets[@]}"; do
  inputs=("$here/regressions/$target"/*)
  [ -e "${inputs[0]}" ] || continue
  "$build/tests/fuzz/${target}_fuzzer" -timeout=10 "${inputs[@]}" >"$build/regressions-$target.log" 2>&1 || {
    echo "fuzz: $target fails on a regression input; see $build/regressions-$target.log"
    grep -E "ERROR|SUMMARY|Running" "$build/regressions-$target.log" | tail -n 5
    exit 1
  }
done
status=0
pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  if [ "$target" = state ] || [ "$target" = property ]; then
    inputs=(-max_len=4096 "$build/corpus/$target" "$here/regressions/$target")
  elif [ "$target" = export ]; then
    # The nets of the pipeline's seeds, written as PNML.
    inputs=(-max_len=16384 -dict="$here/net.dict" "$build/corpus/$target" "$build/seeds/pipeline")
  elif [ "$target" = pnml ] || [ "$target" = mcc ]; then
    inputs=(-max_len=131072 -dict="$here/$target.dict" "$build/corpus/$target" "$build/seeds/$target")
  else
    inputs=(-max_len=16384 -dict="$here/net.dict" "$build/corpus/$target" "$build/seeds/$target")
  fi
  # -fork keeps going past nothing: the first crash, leak, time-out or
  # out-of-memory input stops the run and fails it.
  "$build/tests/fuzz/${target}_fuzzer" \
    -fork="$per_target" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" "${inputs[@]}" >"$build/fuzz-$target.log" 2>&1 &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    echo "fuzz: $target failed; see $build/fuzz-$target.log and $build/findings/$target/"
    grep -E "ERROR|SUMMARY|Test unit written|timeout" "$build/fuzz-$target.log" | head -n 20
    status=1
  fi
  echo "fuzz: $target: $(grep -E '^#[0-9]+' "$build/fuzz-$target.log" | tail -n 1)"
  echo "fuzz: $target: corpus $(ls "$build/corpus/$target" | wc -l) inputs"
done
exit $status
