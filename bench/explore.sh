#!/usr/bin/env bash
# The explorer's benchmark: each net of bench/explore_nets.py at 1 and at 8
# threads, with states/s, arcs/s and the bytes a stored state takes in the
# table; the deep, narrow ones (chain, counter) at 1, 2, 8 and 15, where more
# threads must not be slower than one.
#
#   bash bench/explore.sh PETRINET-INSPECT [NET...]
#
# NET picks nets by name (philosophers, records, join, chain, counter); the
# default is all. Philosophers is searched again with --graph, at N=10 with a
# temporal property (--ltl) that holds beside the plain search of N=10 and
# with one that fails (the product states stored before the answer), and with a CTL
# home property on the kept graph (--ctl). BENCH_THREADS (default "1 8")
# gives the thread counts,
# BENCH_DEEP_THREADS (default "1 2 8 15") those of chain and counter, BENCH_REPEAT (default
# 3) the runs of which the fastest counts, BENCH_TIMEOUT (seconds, default
# 300) bounds each run. BENCH_ARGS adds options to every search, e.g.
# BENCH_ARGS=--compact for the bytes of hash compaction.
#
# With philosophers, two last lines give the states/s of a hand-written search
# of that net (bench/philosophers_search.cpp, built here with ${CXX:-g++}
# -O2), tuned and written the plain way (--plain), best of BENCH_REPEAT, whose
# states and arcs are checked to be the explorer's, and the explorer's
# states/s at 1 thread as a fraction of each.
set -u

if [ $# -lt 1 ]; then
  echo "usage: $0 PETRINET-INSPECT [NET...]" >&2
  exit 2
fi
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift
here=$(cd "$(dirname "$0")" && pwd)
nets=("$@")
[ ${#nets[@]} -gt 0 ] || nets=(philosophers records join chain counter)
threads=${BENCH_THREADS:-1 8}
deep_threads=${BENCH_DEEP_THREADS:-1 2 8 15}
repeat=${BENCH_REPEAT:-3}
timeout_s=${BENCH_TIMEOUT:-300}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-13s %-8s %7s %9s %10s %8s %10s %10s %8s %8s\n' \
  net size threads states arcs time_s states/s arcs/s B/state peak_MiB
printf '%s\n' "--------------------------------------------------------------------------------------------------"

# keep_if_faster OUTPUT KEPT: copies OUTPUT to KEPT if its "Time:" is below
# the caller's best (or there is none yet), which it then updates.
keep_if_faster() {
  local s
  s=$(awk '/^Time: / { print $2 }' "$1")
  if [ -z "$best" ] || awk -v a="$s" -v b="$best" 'BEGIN { exit !(a < b) }'; then
    best=$s
    cp "$1" "$2"
  fi
}

# row NET LABEL ARGS...: the net made by explore_nets.py ARGS, at each thread
# count of row_threads (default $threads), searched with row_args too (an
# array: a property is one argument); a search that row_args stop early
# exits with row_status (default 0). With --graph, a second line gives the
# component pass's time, as a fraction of the search's, and the graph's
# bytes per state.
row() {
  local net=$1 label=$2
  shift 2
  python3 "$here/explore_nets.py" "$@" >"$work/petrinet1.txt"
  local t i ok=0
  row_times=()
  row_thread_list=()
  ok=${row_status:-0}
  for t in ${row_threads:-$threads}; do
    local best= report=
    for ((i = 0; i < repeat; ++i)); do
      (cd "$work" && timeout "$timeout_s" "$program" explore --threads "$t" --show 0 "${row_args[@]}" ${BENCH_ARGS:-} </dev/null >"$work/out" 2>/dev/null)
      local status=$?
      if [ $status -ne $ok ]; then
        printf '%-13s %-8s %7s  exit status %s\n' "$net" "$label" "$t" "$status"
        continue 2
      fi
      keep_if_faster "$work/out" "$work/best"
    done
    awk '/^States: / { s = $2 } /^Arcs: / { a = $2 } /^Time: / { t = $2 }
      END { print s + 0, a + 0, t + 0 }' "$work/best" >"$work/counts"
    read -r explored_states explored_arcs explored_time <"$work/counts"
    [ "$t" = 1 ] && one_thread_time=$explored_time
    row_times+=("$explored_time")
    row_thread_list+=("$t")
    awk -v net="$net" -v label="$label" -v t="$t" '
      /^States: / { states = $2 }
      /^Product states: / { states = $3 }
      /^Arcs: / { arcs = $2 }
      /^Time: / { s = $2 }
      /^Table bytes per state: / { bytes = $5 }
      /^Peak memory: / { peak = $3 }
      /^Component pass time: / { pass = $4 }
      /^Graph bytes per state: / { graph = $5 }
      /^CTL pass time: / { ctl = $4 }
      END {
        rate = 0
        arcRate = 0
        if (s > 0) { rate = states / s; arcRate = arcs / s }
        printf "%-13s %-8s %7d %9d %10d %8.3f %10.3g %10.3g %8.1f %8.1f\n", net, label, t, states, arcs, s,
          rate, arcRate, bytes, peak
        if (pass != "")
          printf "%-13s %-8s %7d component pass %.3f s (%.2f of the search), graph %.1f B/state\n", net, label, t,
            pass, (s > 0 ? pass / s : 0), graph
        if (ctl != "")
          printf "%-13s %-8s %7d CTL pass %.3f s (%.2f of the search)\n", net, label, t, ctl, (s > 0 ? ctl / s : 0)
      }' "$work/best"
  done
}

# by_hand NAME N [--plain]: times the hand-written search of the philosophers
# at N against the explorer's counts and 1-thread time that row left behind.
by_hand() {
  local name=$1 n=$2 best= i
  shift 2
  if [ ! -x "$work/philosophers_search" ] &&
    ! "${CXX:-g++}" -O2 -std=c++20 -o "$work/philosophers_search" "$here/philosophers_search.cpp"; then
    hand_line+="$name: does not build"$'\n'
    return
  fi
  rm -f "$work/hand.best"
  for ((i = 0; i < repeat; ++i)); do
    timeout "$timeout_s" "$work/philosophers_search" "$@" "$n" >"$work/hand" 2>/dev/null
    local status=$?
    if [ $status -ne 0 ]; then
      hand_line+="$name: exit status $status"$'\n'
      return
    fi
    keep_if_faster "$work/hand" "$work/hand.best"
  done
  hand_line+=$(awk -v name="$name" -v states="$explored_states" -v arcs="$explored_arcs" -v t1="$one_thread_time" '
    /^States: / { s = $2 }
    /^Arcs: / { a = $2 }
    /^Time: / { t = $2 }
    END {
      if (s != states || a != arcs) {
        printf "%s: %d states, %d arcs; the explorer found %d states, %d arcs\n", name, s, a, states, arcs
        exit
      }
      rate = t > 0 ? s / t : 0
      of = "not run"
      if (t1 != "" && t1 > 0 && rate > 0) of = sprintf("%.3g of it", (states / t1) / rate)
      printf "%s: %.3g states/s; explorer at 1 thread: %s\n", name, rate, of
    }' "$work/hand.best")$'\n'
}

hand_line=
row_args=()
for net in "${nets[@]}"; do
  case $net in
    philosophers)
      explored_states=- explored_arcs=- one_thread_time=
      row philosophers "N=11" philosophers 11
      if [ "$explored_states" = - ]; then
        hand_line="philosophers by hand: not run, the explorer did not finish"$'\n'
      else
        by_hand "philosophers by hand" 11
        by_hand "philosophers by hand, plain" 11 --plain
      fi
      # A property that holds asks every state: its cost beside the plain search.
      plain_times=("${row_times[@]}")
      row_args=(--always 'count(Eating) <= 5')
      row philosophers "N=11 always" philosophers 11
      for i in "${!row_times[@]}"; do
        hand_line+=$(awk -v t="${row_times[$i]}" -v p="${plain_times[$i]:-0}" -v n="${row_thread_list[$i]}" \
          'BEGIN { printf "philosophers --always at %s %s: %.3g of the plain search'"'"'s time", n, (n == 1 ? "thread" : "threads"), (p > 0 ? t / p : 0) }')$'\n'
      done
      # A temporal property that holds: the product search, on one thread,
      # beside the plain search of the same net (N=10: N=11 takes minutes).
      row_args=()
      row_threads=1 row philosophers "N=10" philosophers 10
      plain_ten=${row_times[0]:-0}
      row_args=(--ltl 'G (count(Seated) > 0 -> F count(Eating) > 0)')
      row_threads=1 row philosophers "N=10 ltl" philosophers 10
      hand_line+=$(awk -v t="${row_times[0]:-0}" -v p="$plain_ten" \
        'BEGIN { printf "philosophers --ltl at 1 thread: %.3g of the plain search'"'"'s time", (p > 0 ? t / p : 0) }')$'\n'
      # One that fails (philosopher 0 may starve without fairness): the
      # search stops at the first accepting cycle; the product states it
      # stored by then (exit status 4, a property violated).
      row_args=(--ltl 'G F (exists p in Eating : p == 0)')
      row_threads=1 row_status=4 row philosophers "N=10 fails" philosophers 10
      hand_line+=$(awk '/^Product states: / { n = $3 } /^Lasso: / { lasso = $0 }
        END { printf "philosophers --ltl that fails: %d product states stored before the answer; %s", n, lasso }' \
        "$work/best")$'\n'
      row_args=(--graph)
      row philosophers "N=11 -g" philosophers 11
      # A home property on the kept graph: from every marking all can think again.
      row_args=(--graph --ctl 'AG EF (count(Thinking) == 11)')
      row philosophers "N=11 ctl" philosophers 11
      row_args=() ;;
    records) row records "N=6 K=9" records 6 9 ;;
    join) row join "N=18" join 18 ;;
    chain) row_threads=$deep_threads row chain "N=10^6" chain 1000000 ;;
    counter)
      row_args=(--max-states 10000000)
      row_threads=$deep_threads row_status=3 row counter "10^7" counter
      row_args=() ;;
    *) echo "unknown net: $net" >&2; exit 2 ;;
  esac
done
[ -z "$hand_line" ] || printf '%s' "$hand_line"
