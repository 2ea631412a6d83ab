#!/usr/bin/env bash
# The benchmark suite: generates each net at several sizes, runs the simulator
# on it (standard input /dev/null, standard output /dev/null) and prints one
# row per net and size.
#
#   bash bench/run.sh PROGRAM [NET...]
#
# NET picks nets by name (drain, pipeline, philosophers, join, records, steady,
# stores, listing: petrinet-inspect listing, found beside PROGRAM, on the drain net;
# ring, retry, repeat);
# the default is all. BENCH_TIMEOUT (seconds, default 120) bounds each run.
# Each net runs BENCH_REPEAT times (default 3) and the fastest run counts, so
# that other work on the machine disturbs the figures less.
#
# Columns: firings (from the net's design), wall time of the whole run (load,
# assembly, simulation, both reports), firings per second, peak resident
# memory, peak memory per initial token where the net is about held tokens,
# the ratio of the time to the previous size's time, and for the ring the
# ratio of the time to that of a hand-written loop (bench/ring_loop.cpp, built
# here with ${CXX:-g++} -O2) that writes the same output, which is checked.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [NET...]" >&2
  exit 2
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
if [ ! -x "$program" ]; then
  echo "$program: not an executable" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
timeout_s=${BENCH_TIMEOUT:-120}
repeat=${BENCH_REPEAT:-3}
nets=("$@")
[ ${#nets[@]} -gt 0 ] || nets=(drain pipeline philosophers join records steady stores listing ring retry repeat)
# What runs in a net's directory: the simulator, unless a net says otherwise.
command=("$program")

# Peak memory: /usr/bin/time where it exists, else the small helper that the
# build puts beside the program.
measure=none
if [ -x /usr/bin/time ] && /usr/bin/time -f %M -o /dev/null true 2>/dev/null; then
  measure=time
elif [ -x "$(dirname "$program")/petri_maxrss" ]; then
  measure=helper
  helper=$(dirname "$program")/petri_maxrss
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# run_net DIR [COMMAND...]: runs the command (by default the one of the net)
# in DIR; sets seconds, kib and status.
run_net() {
  local dir=$1 out
  shift
  [ $# -gt 0 ] || set -- "${command[@]}"
  rm -f "$work/rss" "$work/wall"
  local TIMEFORMAT=%3R
  case $measure in
    time)
      { time (cd "$dir" && timeout "$timeout_s" /usr/bin/time -f %M -o "$work/rss" \
          "$@" </dev/null >/dev/null 2>"$work/stderr"); } 2>"$work/wall" ;;
    helper)
      { time (cd "$dir" && timeout "$timeout_s" "$helper" "$work/rss" \
          "$@" </dev/null >/dev/null 2>"$work/stderr"); } 2>"$work/wall" ;;
    *)
      { time (cd "$dir" && timeout "$timeout_s" \
          "$@" </dev/null >/dev/null 2>"$work/stderr"); } 2>"$work/wall" ;;
  esac
  status=$?
  seconds=$(tail -n 1 "$work/wall")
  kib=-
  if [ -s "$work/rss" ]; then
    out=$(tail -n 1 "$work/rss")
    case $out in *[!0-9]*|'') ;; *) kib=$out ;; esac
  fi
}

printf '%-13s %-18s %11s %9s %12s %9s %8s %7s %7s\n' \
  net size firings time_s firings/s peak_MiB B/token ratio vs_loop
printf '%s\n' "-------------------------------------------------------------------------------------------------------"

# best_of DIR [COMMAND...]: the fastest of the repeated runs; sets seconds,
# kib (the highest peak) and status.
best_of() {
  local best= most=- i
  for ((i = 0; i < repeat; ++i)); do
    run_net "$@"
    [ "$status" -eq 0 ] || break
    if [ -z "$best" ] || awk -v a="$seconds" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$seconds; fi
    if [ "$kib" != - ] && { [ "$most" = - ] || [ "$kib" -gt "$most" ]; }; then most=$kib; fi
  done
  seconds=$best
  kib=$most
}

# row NET LABEL FIRINGS TOKENS AWK-ARGS...: one benchmark run and its row.
# TOKENS is the number of initial tokens to divide the peak memory by, or 0.
# With loop set to a command line, that command is timed as well and must
# write what the program writes.
previous=
loop=()
row() {
  local net=$1 label=$2 firings=$3 tokens=$4
  shift 4
  local dir="$work/net"
  rm -rf "$dir"
  mkdir -p "$dir"
  awk -v net="$net" "$@" -f "$here/netgen.awk" >"$dir/petrinet1.txt"
  local against=
  if [ ${#loop[@]} -gt 0 ]; then
    (cd "$dir" && "${command[@]}" </dev/null >"$work/program.out" 2>/dev/null)
    (cd "$dir" && "${loop[@]}" </dev/null >"$work/loop.out" 2>/dev/null)
    if ! cmp -s "$work/program.out" "$work/loop.out"; then
      printf '%-13s %-18s %11s  %s\n' "$net" "$label" "$firings" "output differs from the hand-written loop"
      previous=
      return
    fi
    best_of "$dir" "${loop[@]}"
    against=$seconds
  fi
  best_of "$dir"
  if [ "$status" -ne 0 ]; then
    local why="exit status $status"
    [ "$status" -eq 124 ] && why="timeout after ${timeout_s}s"
    printf '%-13s %-18s %11s  %s\n' "$net" "$label" "$firings" "$why"
    [ -s "$work/stderr" ] && head -n 3 "$work/stderr" | sed 's/^/    /'
    previous=
    return
  fi
  awk -v net="$net" -v label="$label" -v f="$firings" -v s="$seconds" -v kib="$kib" \
      -v tokens="$tokens" -v prev="$previous" -v against="$against" 'BEGIN {
    rate = s > 0 ? sprintf("%.3g", f / s) : "-"
    mib = kib == "-" ? "-" : sprintf("%.1f", kib / 1024)
    per = (kib == "-" || tokens == 0) ? "-" : sprintf("%.1f", kib * 1024 / tokens)
    ratio = (prev == "" || prev == 0) ? "-" : sprintf("%.2f", s / prev)
    vs = (against == "" || against == 0) ? "-" : sprintf("%.1f", s / against)
    printf "%-13s %-18s %11d %9.3f %12s %9s %8s %7s %7s\n", net, label, f, s, rate, mib, per, ratio, vs
  }'
  previous=$seconds
}

for net in "${nets[@]}"; do
  previous=
  case $net in
    drain)
      for n in 10000 100000 1000000; do
        row drain "N=$n" "$n" "$n" -v n="$n"
      done ;;
    pipeline)
      # m tokens move through k places: k - 1 rounds of m firings each.
      for mk in "1000 101" "10000 101" "100000 51"; do
        set -- $mk
        row pipeline "M=$1 K=$2" $(($1 * ($2 - 1))) 0 -v m="$1" -v k="$2"
      done ;;
    philosophers)
      # Every meal is one Take and one Release; 20 meals per philosopher.
      for n in 10 100 1000; do
        row philosophers "N=$n meals=$((20 * n))" $((2 * 20 * n)) 0 -v n="$n" -v r=$((20 * n))
      done ;;
    join)
      for n in 1000 10000 100000; do
        row join "N=$n" "$n" $((2 * n)) -v n="$n"
      done ;;
    records)
      # m records and m arrays pass k - 1 stages: one firing per record and stage.
      for mk in "1000 11" "1000 101" "10000 101"; do
        set -- $mk
        row records "M=$1 K=$2" $(($1 * ($2 - 1))) 0 -v m="$1" -v k="$2"
      done ;;
    steady)
      # 4 records and 4 arrays go round for r rounds; peak memory must not grow.
      for r in 10000 100000 1000000; do
        row steady "rounds=$r" $((4 * r)) 0 -v n=4 -v r="$r"
      done ;;
    stores)
      # One array takes n stores in descending index order, 100 per firing.
      for n in 100000 1000000 4000000; do
        row stores "N=$n" $((n / 100)) 0 -v n="$n"
      done ;;
    listing)
      # The listing of n initial tokens: one line per token, written as made.
      command=("$(dirname "$program")/petrinet-inspect" listing)
      for n in 100000 1000000 10000000; do
        row listing "N=$n" 0 "$n" -v net=drain -v n="$n"
      done
      command=("$program") ;;
    ring)
      # 10 places of n tokens each; every token makes r hops, one a round.
      "${CXX:-g++}" -O2 -std=c++20 -o "$work/ring_loop" "$here/ring_loop.cpp" || exit 1
      for nr in "100 10000" "1000 1000"; do
        set -- $nr
        loop=("$work/ring_loop" "$1" "$2")
        row ring "N=$1 R=$2" $((10 * $1 * $2)) $((10 * $1)) -v n="$1" -v r="$2"
      done
      loop=() ;;
    retry)
      # One firing; the search must not retry candidates equal to a failed one.
      for nk in "20 9" "1000 100" "100000 1000"; do
        set -- $nk
        row retry "N=$1 K=$2" 1 0 -v n="$1" -v k="$2"
      done ;;
    repeat)
      # One firing taking every token; each match step starts after the last.
      for n in 10000 100000 1000000; do
        row repeat "N=$n" 1 $((n + 1)) -v n="$n"
      done ;;
    *)
      echo "unknown net: $net" >&2
      exit 2 ;;
  esac
done
echo "machine: $(nproc 2>/dev/null || echo '?') cores; peak memory by $measure"
