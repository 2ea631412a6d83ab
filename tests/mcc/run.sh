#!/usr/bin/env bash
# run.sh PETRINET-INSPECT [DIR]: runs every contest instance of DIR (default
# ../shared/mcc beside the project: INSTANCE/model.pnml, the formula files
# and INSTANCE/oracle/INSTANCE-EX.out) with every examination whose formula
# file or oracle is there, compares each answer with the oracle's, and prints
# one line per instance and examination: the answers equal, different and not
# answered (CANNOT_COMPUTE, or no line). A formula's id is compared without
# the year the formula files put in it (-2025-00 is the oracle's -00).
#
# MAX_SECONDS (default 60) limits each search (--max-seconds, and three times
# that as a timeout); MAX_STATES (default 100000) leaves out the instances
# whose oracle gives more states; THREADS (default 4) are the searches'.
# With TABLE=1 a table follows: instance, states, the StateSpace search's
# seconds and states per second, and the answers of all its examinations.
# The oracle's lines that tests/mcc/disputed.txt lists by instance and
# examination (with why) are shown apart: their differences are counted as
# disputed and do not fail it; their equal answers count as equal.
# Fails when an answer differs or an instance does not load; exits 77 (a
# skip) when DIR is absent, or when a third argument "plain-build-only" is
# given and the program is built with AddressSanitizer.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
dir=${2:-$here/../../../shared/mcc}
max_seconds=${MAX_SECONDS:-60}
max_states=${MAX_STATES:-100000}
threads=${THREADS:-4}
if [ ! -d "$dir" ]; then
  echo "$dir is absent: the contest instances are not run"
  exit 77
fi
if [ "${3:-}" = plain-build-only ] && grep -q __asan_init "$program"; then
  echo "built with AddressSanitizer: the instances of $dir are run by the plain build"
  exit 77
fi
unsupported=$here/../pnml/unsupported.txt
disputed=$here/disputed.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
table=()
# Examination and the suffix of its oracle file.
examinations=(StateSpace:SS ReachabilityDeadlock:RD UpperBounds:UB ReachabilityCardinality:RC
  ReachabilityFireability:RF LTLCardinality:LTLC LTLFireability:LTLF CTLCardinality:CTLC CTLFireability:CTLF)
for instance_dir in "$dir"/*/; do
  instance=$(basename "$instance_dir")
  [ -f "$instance_dir/model.pnml" ] || continue
  oracle_states=$(awk '$2 == "STATES" { print $3 }' "$instance_dir/oracle/$instance-SS.out" 2>/dev/null)
  if [ -n "$oracle_states" ] && [ "$oracle_states" -gt "$max_states" ]; then continue; fi
  if grep -q "^$instance " "$unsupported" 2>/dev/null; then
    echo "$instance: not supported by the import"
    continue
  fi
  all_equal=0 all_different=0 all_open=0 all_disputed=0 states=- seconds=- rate=-
  for entry in "${examinations[@]}"; do
    examination=${entry%%:*}
    oracle="$instance_dir/oracle/$instance-${entry##*:}.out"
    [ -f "$oracle" ] || continue
    case $examination in
      StateSpace | ReachabilityDeadlock) ;;
      *) [ -f "$instance_dir/$examination.xml" ] || continue ;;
    esac
    start=$(date +%s.%N)
    timeout $((max_seconds * 3)) "$program" mcc --threads "$threads" --max-seconds "$max_seconds" \
      "$instance_dir" "$examination" </dev/null >"$work/answers" 2>&1
    code=$?
    end=$(date +%s.%N)
    if [ $code -ne 0 ] && [ $code -ne 3 ] && [ $code -ne 124 ]; then
      echo "$instance $examination: failed with status $code: $(head -n 1 "$work/answers")"
      status=1
      continue
    fi
    # Each answer by its key: the formula's id without the year, or the
    # state space's figure.
    key='{ id = $2; if ($1 == "STATE_SPACE") answer = $3; else { gsub(/-20[0-9][0-9]-/, "-", id); answer = $3 } }'
    awk "$key"' ($1 == "FORMULA" || $1 == "STATE_SPACE") { print id, answer }' "$oracle" | sort >"$work/expected"
    awk '($1 == "FORMULA") { id = $2; gsub(/-20[0-9][0-9]-/, "-", id); print id, $3 }
         ($1 == "STATE_SPACE") { print $2, $3 }' "$work/answers" | sort >"$work/got"
    counts=$(join -a 1 "$work/expected" "$work/got" | awk '
      NF < 3 || $3 == "CANNOT_COMPUTE" { open++; next }
      $2 == $3 { equal++; next }
      { different++; print "  different: " $1 " " $3 " (oracle " $2 ")" > "/dev/stderr" }
      END { print equal + 0, different + 0, open + 0 }' 2>"$work/differences")
    read -r equal different open <<<"$counts"
    if [ "$different" -gt 0 ] && grep -q "^$instance $examination " "$disputed" 2>/dev/null; then
      echo "$instance $examination: equal $equal, disputed $different, not answered $open"
      all_disputed=$((all_disputed + different)) different=0
    else
      echo "$instance $examination: equal $equal, different $different, not answered $open"
      cat "$work/differences"
    fi
    [ "$different" -eq 0 ] || status=1
    all_equal=$((all_equal + equal)) all_different=$((all_different + different)) all_open=$((all_open + open))
    if [ "$examination" = StateSpace ]; then
      states=$(awk '$2 == "STATES" { print $3 }' "$work/answers")
      seconds=$(echo "$start $end" | awk '{ printf "%.2f", $2 - $1 }')
      [ -n "$states" ] && rate=$(echo "$states $seconds" | awk '{ printf "%.3g", ($2 > 0 ? $1 / $2 : 0) }') || states=-
    fi
  done
  table+=("$(printf '%-34s %9s %8s %10s %6s %6s %6s %8s' "$instance" "$states" "$seconds" "$rate" \
    "$all_equal" "$all_different" "$all_open" "$all_disputed")")
done
if [ "${TABLE:-0}" = 1 ]; then
  echo
  printf '%-34s %9s %8s %10s %6s %6s %6s %8s\n' instance states time_s states/s equal differ open disputed
  printf '%s\n' "${table[@]}"
fi
exit $status
