#!/usr/bin/env bash
# seed_corpus.sh NETGEN OUT_DIR: the seed corpora of both fuzz targets, from
# the nets of the tests and the examples and from generated nets.
#   OUT_DIR/pipeline/  one net a file
#   OUT_DIR/companion/   the same nets behind a first byte that picks the mode
#   OUT_DIR/pnml/        the PNML files of the tests
#   OUT_DIR/mcc/         the formula files of the tests
set -eu
netgen=$1
out=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out/pipeline" "$out/companion" "$out/pnml" "$out/mcc"
mkdir -p "$out/pipeline" "$out/companion" "$out/pnml" "$out/mcc"
# The formula target starts from the formula files of the tests.
while IFS= read -r -d '' formulas; do
  cp "$formulas" "$out/mcc/$(basename "$(dirname "$formulas")")-$(basename "$formulas")"
done < <(find "$root/tests/pnml/models" "$root/tests/companion" -name '*.xml' -type f -print0 | sort -z)
# The PNML target starts from the PNML files of the tests.
while IFS= read -r -d '' model; do
  cp "$model" "$out/pnml/$(basename "$(dirname "$model")").pnml"
done < <(find "$root/tests/pnml/models" "$root/tests/companion" -name '*.pnml' -type f -print0 | sort -z)
n=0
# Big nets only slow the fuzzer down; the small ones cover the same code.
while IFS= read -r -d '' net; do
  [ "$(stat -c %s "$net")" -le 16384 ] || continue
  cp "$net" "$out/pipeline/case-$n"
  n=$((n + 1))
done < <(find "$root/tests" "$root/examples" -name petrinet1.txt -type f -print0 | sort -z)
for seed in $(seq 1 150); do
  options=""
  case $((seed % 4)) in
    1) options="--finite" ;;
    2) options="--scalar" ;;
    3) options="--hostile 40" ;;
  esac
  # shellcheck disable=SC2086
  "$netgen" "$seed" $options --places 4 --transitions 3 >"$out/pipeline/random-$seed"
done
# Mode bytes 0 to 31 reach every command while there are no more than 32.
i=0
for net in "$out"/pipeline/*; do
  printf "\\$(printf '%03o' $((i % 32)))" | cat - "$net" >"$out/companion/$(basename "$net")"
  i=$((i + 1))
done
echo "seed corpus: $(ls "$out/pipeline" | wc -l) nets in $out"
