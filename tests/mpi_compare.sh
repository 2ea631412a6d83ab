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

# The report less its firing lines, one part of it: "answers", the
# properties' lines (from a Property line up to a terminal state), "rest"
# the others, or "all". With MARKINGS 0, the witnesses' markings are left
# out too: which of several shallowest states a rank meets first depends on
# how the states are shared out.
# normal FILE PART MARKINGS
normal() {
  awk -v part="$2" -v markings="$3" '
    /^Fire / { next }
    { head = 0 }
    /^Property( [A-Za-z_][A-Za-z_0-9]*)?: / { in_answers = 1; skip = 0; head = 1 }
    /^Terminal state [0-9]+, depth / { in_answers = 0; skip = 0; head = 1 }
    in_answers && /^(Witness|Least -?[0-9]+|Most -?[0-9]+), depth [0-9]+/ { skip = 0; head = 2 }
    !head && skip { next }
    part == "all" || (part == "answers") == (in_answers == 1) { print }
    head == 2 { skip = !markings }' "$1"
}

# The lines of FILE's paths, to terminal states and witnesses, whose firings
# are not as many as their depth says.
short_paths() {
  awk '/^(Terminal state [0-9]+|Witness|Least -?[0-9]+|Most -?[0-9]+), depth [0-9]+:$/ {
         if (open && n != want) bad = bad " [" head "]"
         head = $0; want = $(NF) + 0; n = 0; open = 1; next }
       open && /^Fire / { ++n; next }
       open { if (n != want) bad = bad " [" head "]"; open = 0 }
       END { if (open && n != want) bad = bad " [" head "]"; print bad }' "$1"
}

# The ranks' own options before the others: the look ahead's limits.
ahead=()

# mpi_run NP OUT OPTION... : the report and exit status of NP ranks.
mpi_run() {
  local ranks=$1 out=$2
  shift 2
  (cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$ranks" "$mpi" --no-time \
     ${ahead[@]+"${ahead[@]}"} "$@" </dev/null >"$out" 2>err; echo $? >"$out-status")
}

# compare NAME NET OPTION...
# Once every property is answered, the ranks stop at the end of that level
# and the threaded explorer in the middle of it: then only the properties'
# lines are its, and the rest must be that of one rank.
compare() {
  local name=$1 net=$2
  shift 2
  (cd "$work" && "$inspect" explore --no-time --threads 1 "$@" "$net" </dev/null >ref 2>&1; echo $? >ref-status)
  mpi_run "$np" out "$@" "$net"
  if ! cmp -s "$work/ref-status" "$work/out-status"; then
    echo "$name $*: exit status $(cat "$work/out-status"), the threaded explorer's $(cat "$work/ref-status")"
    head -n 20 "$work/err"
    failed=1
    return
  fi
  # One rank on one worker meets the states in the threaded explorer's order.
  local markings=0
  [ "$np" = 1 ] && [[ " $* " != *" --threads "* ]] && markings=1
  local part=all
  local stop='Search: stopped: every property is answered'
  if grep -qx "$stop" "$work/ref"; then
    part=answers
    if ! grep -qx "$stop" "$work/out"; then
      echo "$name $*: the ranks did not stop once every property was answered"
      failed=1
      return
    fi
    # The whole level: at least the states and arcs met before the stop.
    local what
    for what in States Arcs Depth; do
      if [ "$(awk -v w="$what:" '$1 == w { print $2 }' "$work/out")" -lt \
           "$(awk -v w="$what:" '$1 == w { print $2 }' "$work/ref")" ]; then
        echo "$name $*: fewer ${what,,} than the threaded explorer met before it stopped"
        failed=1
        return
      fi
    done
    if [ "$np" != 1 ]; then
      mpi_run 1 one "$@" "$net"
      if ! diff <(normal "$work/one" rest 1) <(normal "$work/out" rest 1) >"$work/diff"; then
        echo "$name $*: once every property is answered, the report differs from one rank's:"
        head -n 30 "$work/diff"
        failed=1
        return
      fi
    fi
  fi
  if ! diff <(normal "$work/ref" $part $markings) <(normal "$work/out" $part $markings) >"$work/diff"; then
    echo "$name $*: the report differs:"
    head -n 30 "$work/diff"
    failed=1
    return
  fi
  local wrong
  wrong=$(short_paths "$work/out")
  if [ -n "${wrong// /}" ]; then
    echo "$name $*: the paths to$wrong are not as long as their depth"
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
# Each worker remembers the states it sent and does not send them again:
# with room for a few sets only, states are forgotten and sent again all
# the time, and the slots are laid out again, wider, for a net's longer
# states; with none, every successor is sent.
for room in 4096 0; do
  ahead=(--sent-filter-bytes "$room")
  compare "sent-filter-$room" "$work/chairs9.txt" --show 2
  compare "sent-filter-$room-threads" "$work/chairs9.txt" --show 2 --threads 3
  compare "sent-filter-$room-compact" "$work/chairs9.txt" --compact --show 2
  compare "sent-filter-$room-bound" "$work/chairs9.txt" --bound 'count(Eating) * 10 - count(Seated)'
  compare "sent-filter-$room-values" "$here/companion/explore-values/petrinet1.txt" --show 5
done
ahead=()
# Many narrow levels: every one of them a meeting of the ranks.
python3 "$here/../bench/explore_nets.py" chain 300 >"$work/chain.txt"
compare chain "$work/chain.txt"
# Narrow levels looked ahead of, several at a time: with the limits as
# they are, the whole of a small net at once; a few levels a time (the
# ring goes on through states the owners have); a few states (every look
# ahead passes them in the middle of a level); one state (none is kept).
# The chain widens into a level of 300 states and narrows again; the grid's
# levels each reach a state twice; deadlocks lie inside the levels looked
# ahead and at their frontiers.
nets=$here/mpi_nets
for limits in "" "--look-ahead-levels 3" "--look-ahead-states 50" "--look-ahead-states 1"; do
  read -r -a ahead <<<"$limits"
  for case in widen ring deadlocks grid; do
    compare "ahead-$case${limits:+ $limits}" "$nets/$case.txt" --show 5
  done
  compare "ahead-grid-threads${limits:+ $limits}" "$nets/grid.txt" --threads 2
  compare "ahead-chain${limits:+ $limits}" "$work/chain.txt"
done
# The state limit is looked at when a level ends, past the threaded
# explorer's: looked ahead of, the search stops where the ranks' level by
# level one does.
for limits in "" "--look-ahead-levels 3"; do
  for net in grid widen; do
    ahead=(--look-ahead-levels 0)
    mpi_run "$np" plain --max-states 100 --show 3 "$nets/$net.txt"
    read -r -a ahead <<<"$limits"
    mpi_run "$np" out --max-states 100 --show 3 "$nets/$net.txt"
    if ! cmp -s "$work/plain-status" "$work/out-status" ||
       ! diff <(normal "$work/plain" all 1) <(normal "$work/out" all 1) >"$work/diff"; then
      echo "ahead-state-limit $net $limits: the report differs from that of a level at a time:"
      head -n 30 "$work/diff"
      failed=1
    fi
  done
done
ahead=()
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
# Each rank's states, the least and the most: together they hold every
# state, so the least times the ranks is at most all of them and the most
# times the ranks at least all of them.
all=$(awk '/^States: / { print $2 }' "$work/out")
if ! grep -q "^States on each rank: [0-9]* to [0-9]*, waiting at the levels' ends [0-9.]* to [0-9.]* s$" "$work/out" ||
   ! awk -v all="${all:-0}" -v np="$np" '/^States on each rank: / { least = $5 + 0; most = $7 + 0 }
       END { exit !(all > 0 && least <= most && least * np <= all && most * np >= all && most <= all) }' "$work/out"; then
  echo "with the times: each rank's states '$(grep '^States on each rank' "$work/out")' do not add up to ${all:-no} states on $np ranks"
  failed=1
fi
# The chain's levels past the first, all in one look ahead; one rank alone
# has no rounds to save.
rounds='Levels looked ahead: 299 in 1 round'
[ "$np" = 1 ] && rounds='Levels looked ahead: 0 in 0 rounds'
if ! grep -qx "$rounds" "$work/out"; then
  echo "with the times: '$(grep '^Levels looked ahead' "$work/out")', expected '$rounds'"
  failed=1
fi
# A rank's wait at the levels' ends is a part of its search, so at most the
# search's time (the longest rank's), on levels wide enough to wait at.
(cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" --show 0 chairs9.txt \
   </dev/null >out 2>err)
if ! awk '/^Time: / { time = $2 } /^States on each rank: / { most = $(NF - 1); seen = 1 }
          END { exit !(seen && time != "" && most + 0 <= time + 0.001) }' "$work/out"; then
  echo "with the times: '$(grep -E "^(Time|States on each rank)" "$work/out" | tr '\n' ' ')': a rank waited longer than the search took"
  failed=1
fi
# Without the workers' sent filters, every successor another rank owns is
# sent once, whichever worker sends it: the bytes sent are the same for 1
# worker a rank and for 3 (whose batches once were counted by all of them
# at once, without a lock).
for threads in 1 3; do
  (cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" --sent-filter-bytes 0 \
     --threads "$threads" chairs9.txt </dev/null >"sent-$threads" 2>err)
done
one=$(grep '^Bytes sent per state: ' "$work/sent-1")
three=$(grep '^Bytes sent per state: ' "$work/sent-3")
if [ -z "$one" ] || [ "$one" != "$three" ]; then
  echo "bytes sent with 1 worker a rank and with 3: '${one:-none}' and '${three:-none}', expected the same"
  failed=1
fi
# With them, a state sent is not sent again while remembered: fewer bytes
# (a filter that let every state through would pass the reports' compares).
(cd "$work" && timeout -k 5 120 mpirun --allow-run-as-root --oversubscribe -np "$np" "$mpi" chairs9.txt \
   </dev/null >sent-filtered 2>err)
filtered=$(awk '/^Bytes sent per state: / { print $5 }' "$work/sent-filtered")
if [ "$np" != 1 ] && ! awk -v a="${filtered:-x}" -v b="${one##* }" 'BEGIN { exit !(a ~ /^[0-9.]+$/ && a + 0 < b + 0) }'; then
  echo "bytes sent a state with the sent filters ${filtered:-none}, without them ${one##* }: expected fewer"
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

# The properties: each rank asks its own states and the ranks agree on the
# answers at each level's end.
phil=$here/../examples/philosophers/petrinet1.txt
compare dining-find "$phil" --find 'count(Eating) == 2'
compare dining-initial "$phil" --find 'count(Eating) == 0 && enabled(TakeForks)'
compare dining-always-holds "$phil" --always 'count(Eating) <= 2'
compare dining-always-violated "$phil" --always 'count(Eating) <= 1 || count(Ate) > 0'
compare dining-accept "$phil" --accept 'count(Ate) == 5' --always '!deadlock' --show 2
compare chairs-not-found "$work/chairs.txt" --find 'count(Eating) == 3'
compare chairs-bound "$work/chairs.txt" --bound 'count(Eating) * 10 - count(Seated)'
cat >"$work/answered.props" <<'PROPS'
# answered at different levels, on whichever ranks own the witnesses
two: find count(Eating) == 2
left: always count(HasLeft) < 3
none: find count(Seated) == 0 && count(Eating) == 0
PROPS
compare chairs-answered "$work/chairs.txt" --properties answered.props --show 2
cp "$work/answered.props" "$work/complete.props"
cat >>"$work/complete.props" <<'PROPS'
seated: bound count(Seated) - count(Thinking)
never: find count(Eating) == 3
safe: always count(Eating) <= 2
PROPS
compare chairs-complete "$work/chairs.txt" --properties complete.props --show 2
compare chairs-threads "$work/chairs9.txt" --properties complete.props --threads 3
compare chairs-compact-bound "$work/chairs9.txt" --compact --bound 'count(HasLeft) - count(Eating)'
compare chairs-compact-find "$work/chairs9.txt" --compact --find 'count(Eating) == 4'

# The ranks' witnesses are markings of the net that answer their property,
# at their depth: in the nets with chairs, each place holds distinct values
# but Chairs (all 0), so a marking is pinned down by the counts and has() of
# its lines, and the threaded explorer finds it, answering the property, at
# that depth first.
# witnesses NET KIND PROPERTY (the kind and property the ranks were asked)
witnesses() {
  local net=$1 kind=$2 property=$3 head pin want
  while IFS='|' read -r head pin; do
    want=$property
    case $head in
      Witness*) [ "$kind" = --always ] && want="!($property)" ;;
      Least* | Most*) want="$property == $(echo "$head" | awk '{ print $2 }' | tr -d ,)" ;;
    esac
    (cd "$work" && "$inspect" explore --no-time --threads 1 --find "($want) && $pin" "$net" </dev/null >pinned 2>&1)
    if ! grep -qx "Witness, depth ${head#* depth }" "$work/pinned" ||
       ! grep -qx 'Property: found' "$work/pinned"; then
      echo "$kind $property: the ranks' witness [$head] is no marking of that depth that answers it ($pin)"
      failed=1
    fi
  done < <(awk '/^(Witness|Least -?[0-9]+|Most -?[0-9]+), depth [0-9]+/ { if (open) print head "|" pin; head = $0; pin = ""; open = 1; next }
                open && /^(Property|Terminal state)/ { print head "|" pin; open = 0; next }
                open && /^[A-Za-z_][A-Za-z_0-9]*: / {
                  name = $1; sub(/:$/, "", name); rest = $0; sub(/^[^:]*: */, "", rest)
                  n = split(rest, values, /, */); if (rest == "") n = 0
                  pin = pin (pin == "" ? "" : " && ") "count(" name ") == " n
                  for (i = 1; i <= n; i++) if (name != "Chairs") pin = pin " && has(" name ", " values[i] ")"
                }
                END { if (open) print head "|" pin }' "$work/out")
}
for case in "--find|count(Eating) == 2" "--always|count(HasLeft) + count(Eating) <= 2" \
            "--bound|count(Seated) * 3 - count(Eating)" "--bound|count(Forks) - 2 * count(HasLeft)"; do
  mpi_run "$np" out "${case%%|*}" "${case#*|}" chairs.txt
  witnesses "$work/chairs.txt" "${case%%|*}" "${case#*|}"
done
# An unknown answer: the state limit stops the search first.
mpi_run "$np" out --max-states 100 --find 'count(Eating) == 4' chairs9.txt
if [ "$(cat "$work/out-status")" != 3 ] ||
   ! grep -qx 'Property: unknown (the search stopped before it was answered)' "$work/out"; then
  echo "--max-states 100 --find: exit status $(cat "$work/out-status"), expected 3 and the property unknown"
  failed=1
fi
# Refused in one line, with exit status 2: a bad property as the threaded
# explorer refuses it, and the temporal ones it alone checks.
printf 'fine: find dead\nlater: ltl G F count(Eating) > 0\n' >"$work/temporal.props"
printf 'a: ctl AG EF count(Eating) == 0\n' >"$work/branching.props"
while IFS='|' read -r expected args; do
  mpi_run "$np" out $args "$phil"
  if [ "$(cat "$work/out-status")" != 2 ] || [ "$(tail -n 1 "$work/out")" != "$expected" ]; then
    echo "$args: exit status $(cat "$work/out-status") and \"$(tail -n 1 "$work/out")\", expected 2 and \"$expected\""
    failed=1
  fi
done <<'CASES'
petrinet-explore-mpi: property later: ltl properties are checked by petrinet-inspect explore only|--properties temporal.props
petrinet-explore-mpi: property a: ctl properties are checked by petrinet-inspect explore only|--properties branching.props
petrinet-explore-mpi: --ltl: ltl properties are checked by petrinet-inspect explore only|--ltl G(true)
petrinet-explore-mpi: --find, column 7: unknown place "Nope"|--find count(Nope)==1
petrinet-explore-mpi: --always, --find, --bound and --properties: one at a time (petrinet-explore-mpi --help lists the options)|--find dead --bound 1
CASES

# Random properties of a random net's places and transitions: comparisons
# of counts and sums of counts, enabled, dead, joined by && and ||; with
# KIND "complete" a bound too, so that the search goes to the end, else
# only always and find, answered at whichever levels they are.
# random_properties NET SEED KIND
random_properties() {
  awk -v seed="$2" -v kind="$3" '
    /^place$/ { places = 1; next }
    /^transition$/ { places = 0; transitions = 1; next }
    places && NF { place[n++] = $1 }
    transitions && /^[A-Za-z_][A-Za-z_0-9]* : / { transition[m++] = $1 }
    function pick(k) { return int(rand() * k) }
    function count() { return "count(" place[pick(n)] ")" }
    function atom(  r, ops) {
      split("<= >= == != < >", ops, " ")
      r = pick(6)
      if (n == 0 || r == 4) return m > 0 ? "enabled(" transition[pick(m)] ")" : "dead"
      if (r == 5) return "dead"
      if (r == 3) return count() " + " count() " " ops[1 + pick(6)] " " pick(5)
      return count() " " ops[1 + pick(6)] " " pick(4)
    }
    function property(  r) {
      r = pick(4)
      if (r == 0) return atom() " && " atom()
      if (r == 1) return atom() " || !" atom()
      return atom()
    }
    END {
      srand(seed)
      lines = 2 + pick(3)
      for (i = 0; i < lines; i++) print "p" i ": " (pick(2) ? "always " : "find ") property()
      if (kind == "complete" && n > 0) print "b: bound " count() " - 2 * " count()
    }' "$1"
}

for seed in $(seq 1 40); do
  "$netgen" "$seed" >"$work/random-$seed.txt"
  compare "random net $seed" "$work/random-$seed.txt" --show 3
  random_properties "$work/random-$seed.txt" "$seed" $([ $((seed % 2)) = 0 ] && echo complete || echo early) \
    >"$work/random-$seed.props"
  compare "random net $seed, properties $(tr '\n' ';' <"$work/random-$seed.props")" "$work/random-$seed.txt" \
    --properties "random-$seed.props" --show 3
done
exit $failed
