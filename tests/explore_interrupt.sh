#!/usr/bin/env bash
# petrinet-inspect explore stopped from outside or by its time limit: the
# search ends as at any limit, with its whole report and status 3.
#   int:        one SIGINT (timeout -s INT) into a search that never ends,
#               and into a product search of a temporal property;
#   term:       the same with SIGTERM;
#   twice:      two SIGINTs: the second ends the program at once (130), even
#               while the report waits for its reader;
#   int modes:  one SIGINT inside a state of 10^9 modes (below), both paths;
#   walk:       one SIGINT into a walk that never ends;
#   seconds:    --max-seconds on the search that never ends;
#   modes:      --max-seconds inside one state of 10^9 modes (numbers: the
#               fast path) that takes minutes to enumerate;
#   modes-rec:  the same beside a record token (the general path).
# Usage: explore_interrupt.sh PETRINET-INSPECT
set -u
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failed=0
fail() { echo "$1"; failed=1; }

# A counter that never stops: one state a level, forever.
printf 'var\nint n;\nplace\nCounter int 0\ntransition\nTick : Counter ; Counter ;\nn\n\nn; n = n + 1;\n~~\n' >counter.txt
# One state: a transition takes three of 1,000 tokens and gives them back, so
# that every mode leads to the state itself; the record token in modes-rec
# keeps the search off the fast path for one-word tokens.
{
  printf 'var\nint x, y, z;\nplace\nP int '
  seq -s ', ' 0 999 | tr -d '\n'
  printf '\ntransition\nT : P, P, P ; P, P, P ;\nx\ny\nz\n\nx\ny\nz\n~~\n'
} >modes.txt
{
  printf 'type\nobject R { int a, b; };\nvar\nR r;\nint x, y, z;\nplace\nQ R r; r.a = 1;\nP int '
  seq -s ', ' 0 999 | tr -d '\n'
  printf '\ntransition\nT : P, P, P ; P, P, P ;\nx\ny\nz\n\nx\ny\nz\n~~\n'
} >modes-rec.txt

# check LABEL STATUS EXPECTED-STATUS LINE...: the status, and each LINE
# present in "actual" as a whole line; the report's last line is there too.
check() {
  local label=$1 status=$2 expected=$3
  shift 3
  [ "$status" = "$expected" ] || fail "$label: status $status, $expected expected"
  for line in "$@"; do
    grep -qxF -- "$line" actual || fail "$label: no line \"$line\""
  done
  [ -s errors ] && fail "$label: on standard error: $(head -c 300 errors)"
}

for signal in INT TERM; do
  # --preserve-status: the program's own status, not timeout's 124.
  timeout --preserve-status -s $signal 2 "$program" explore --threads 4 --no-time counter.txt </dev/null >actual 2>errors
  check "$signal" $? 3 "Search: interrupted" "Tokens in Counter: 1 to 1" "Never fired: none (of the expanded states)"
done

# The product search of a temporal property down the same counter.
timeout --preserve-status -s INT 2 "$program" explore --no-time --ltl 'G count(Counter) == 1' counter.txt </dev/null >actual 2>errors
check "ltl INT" $? 3 "Property: unknown (the product search was interrupted)"

# Two SIGINTs: the report, too large for a pipe, waits for a reader that
# reads only after the second one; the program must not outlive it.
# Job control, so that the program in the background does not start with
# SIGINT ignored.
set -m
{
  printf 'var\nint n;\nplace\nCounter int 0\n'
  for i in $(seq 1 5000); do printf 'Spare%d int\n' "$i"; done
  printf 'transition\nTick : Counter ; Counter ;\nn\n\nn; n = n + 1;\n~~\n'
} >wide.txt
mkfifo fifo
"$program" explore --threads 2 --no-time wide.txt </dev/null >fifo 2>errors &
pid=$!
exec 3<fifo
sleep 1
kill -INT $pid
sleep 1
kill -INT $pid
cat <&3 >actual
exec 3<&-
wait $pid
status=$?
set +m
[ "$status" = 130 ] || fail "twice: status $status, 130 expected"
grep -qxF "Search: interrupted" actual || fail "twice: no line \"Search: interrupted\" before the second signal"
grep -qF "Never fired: none" actual && fail "twice: the report was finished after the second signal"

# Inside the one state of 10^9 modes, on both paths.
for net in modes modes-rec; do
  timeout --preserve-status -s INT 1 "$program" explore --threads 1 --no-time $net.txt </dev/null >actual 2>errors
  check "int $net" $? 3 "States: 1" "Search: interrupted" "Tokens in P: 1000 to 1000"
done

timeout --preserve-status -s INT 2 "$program" explore --walk 1000000000000 counter.txt </dev/null >actual 2>errors
check walk $? 3 "Walk: interrupted" "Terminal: no"

# A hang, not a time, is what the outer timeout catches.
timeout 60 "$program" explore --max-seconds 0.5 --threads 3 --no-time counter.txt </dev/null >actual 2>errors
check seconds $? 3 "Search: stopped at the time limit of 0.5 s (--max-seconds)" "Never fired: none (of the expanded states)"
for net in modes modes-rec; do
  timeout 60 "$program" explore --max-seconds .5 --threads 1 --no-time $net.txt </dev/null >actual 2>errors
  check $net $? 3 "States: 1" "Search: stopped at the time limit of 0.5 s (--max-seconds)" "Tokens in P: 1000 to 1000"
done
exit $failed
