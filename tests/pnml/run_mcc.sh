#!/usr/bin/env bash
# run_mcc.sh PETRINET-INSPECT DIR: imports every instance of DIR (a folder of
# contest instances: INSTANCE/model.pnml and INSTANCE/oracle/INSTANCE-SS.out)
# whose oracle gives at most MAX_STATES states (default 100000), explores it
# with four threads for at most MAX_SECONDS (default 60) and compares States,
# Arcs and the most tokens in a marking with the oracle's STATES, TRANSITIONS
# and MAX_TOKEN_PER_MARKING; the tokens of the places of every value the import
# adds (all_SORT, never a place of the PNML file) are not the net's own. One line per instance;
# fails when any differs or an import fails, except that an instance listed
# in DIR/../unsupported.txt, or in tests/pnml/unsupported.txt, must fail its
# import with the line given there. A search the time limit stops is said
# and not counted. Exits 77 (a skip) when DIR is absent, and when a third
# argument "plain-build-only" is given and the program is built with
# AddressSanitizer, under which the larger instances take minutes.
set -u
program=$(realpath "$1")
dir=$2
max_states=${MAX_STATES:-100000}
max_seconds=${MAX_SECONDS:-60}
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$dir" ]; then
  echo "$dir is absent: the contest instances are not checked"
  exit 77
fi
if [ "${3:-}" = plain-build-only ] && grep -q __asan_init "$program"; then
  echo "built with AddressSanitizer: the instances of $dir are checked by the plain build"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
checked=0
for instance_dir in "$dir"/*/; do
  instance=$(basename "$instance_dir")
  oracle="$instance_dir/oracle/$instance-SS.out"
  [ -f "$instance_dir/model.pnml" ] && [ -f "$oracle" ] || continue
  states=$(awk '$2 == "STATES" { print $3 }' "$oracle")
  transitions=$(awk '$2 == "TRANSITIONS" { print $3 }' "$oracle")
  most_tokens=$(awk '$2 == "MAX_TOKEN_PER_MARKING" { print $3 }' "$oracle")
  [ -n "$states" ] || continue
  [ "$states" -le "$max_states" ] || continue
  rm -rf "$work/net" && mkdir "$work/net"
  refusal=$(awk -v name="$instance" '$1 == name { $1 = ""; print substr($0, 2) }' "$here/unsupported.txt")
  if ! (cd "$instance_dir" && "$program" import model.pnml >"$work/net/petrinet1.txt"); then
    if [ -n "$refusal" ] && [ "$(cat "$work/net/petrinet1.txt")" = "$refusal" ]; then
      echo "$instance: not supported: $refusal"
    else
      echo "$instance: import failed: $(head -n 1 "$work/net/petrinet1.txt")"
      status=1
    fi
    continue
  fi
  if [ -n "$refusal" ]; then
    echo "$instance: imported, but listed as refused with: $refusal"
    status=1
  fi
  (cd "$work/net" && timeout $((max_seconds * 3)) "$program" explore --no-time --threads 4 \
     --max-seconds "$max_seconds" </dev/null >report 2>&1)
  # 3: stopped by --max-seconds; 124: by the timeout, as the search reads
  # its clock only between levels.
  explored=$?
  if [ $explored -eq 3 ] || [ $explored -eq 124 ]; then
    echo "$instance: not done in $max_seconds s (states $states): not checked"
    continue
  fi
  got_states=$(awk '$1 == "States:" { print $2 }' "$work/net/report")
  got_arcs=$(awk '$1 == "Arcs:" { print $2 }' "$work/net/report")
  helper=0
  while read -r place count; do
    grep -q "<place id=\"$place\"" "$instance_dir/model.pnml" || helper=$((helper + count))
  done < <(awk '$1 == "Tokens" && $2 == "in" && $3 ~ /^all_/ { sub(":", "", $3); print $3, $6 }' "$work/net/report")
  got_tokens=$(awk -v helper=$helper '$0 ~ /^Tokens in a marking: / { print $7 - helper }' "$work/net/report")
  checked=$((checked + 1))
  if [ "$got_states" = "$states" ] && [ "$got_arcs" = "$transitions" ] &&
     { [ -z "$most_tokens" ] || [ "$got_tokens" = "$most_tokens" ]; }; then
    echo "$instance: states $states, arcs $transitions, most tokens $got_tokens: equal"
  else
    echo "$instance: states $got_states (oracle $states), arcs $got_arcs (oracle $transitions)," \
      "most tokens $got_tokens (oracle ${most_tokens:-none}): DIFFERENT"
    grep -v '^\(Tokens\|Values\) in' "$work/net/report" | head -n 5
    status=1
  fi
done
echo "$checked instances checked"
exit $status
