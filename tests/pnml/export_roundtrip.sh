#!/usr/bin/env bash
# export_roundtrip.sh PETRINET-INSPECT SOURCE-DIR [NETGEN]: the import of an
# export has the state space of the net exported.
#
# Every net file of tests/nets, tests/companion and examples that loads is
# written as PNML; where that succeeds, the PNML is imported and both nets
# are explored (--no-time --show 0, two threads, at most MAX_STATES states):
# the reports must be equal, but for the "Values in" lines where the net has
# enumerations, which the import writes as numbers. Each PNML model of
# tests/pnml/models is imported, exported and imported again, and the two
# imports' reports must be equal whole. A model or net that the export
# refuses must be listed with its exact line in export_refused.txt, and
# every line there must still be the one given. A search that stops at the
# limit on the original is not compared.
set -u
program=$(realpath "$1")
source_dir=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
max_states=${MAX_STATES:-20000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
compared=0

explore() {  # explore NET REPORT: the report, with the exit status
  (cd "$(dirname "$1")" && timeout 120 "$program" explore --no-time --show 0 --threads 2 \
    --max-states "$max_states" "$(basename "$1")" </dev/null >"$2" 2>/dev/null)
}

# report_lines MODE: the report from its States line on; "numbers": without
# the Values lines, "counts": the counts only.
report_lines() {
  case $1 in
    whole) sed -n '/^States:/,$p' ;;
    numbers) sed -n '/^States:/,$p' | grep -v '^Values in' ;;
    counts) grep -E '^(States|Arcs|Terminal states|Search|Depth):' ;;
    bounds) grep -E '^(States|Arcs|Terminal states|Search|Depth|Tokens in [^:]*):' ;;
    all) cat ;;
  esac
}

# alike LABEL MODE NET-A NET-B: explores both; 0 when their reports agree
# (report_lines MODE), 1 after the difference, 2 when NET-A's search stops
# at the limit (nothing is compared).
alike() {
  explore "$3" "$work/a.report" || return 2
  explore "$4" "$work/b.report"
  diff <(report_lines "$2" <"$work/a.report") <(report_lines "$2" <"$work/b.report") >"$work/diff" && return 0
  echo "$1: the import of the export explores otherwise:"
  head -n 10 "$work/diff"
  return 1
}

# The refusal expected of a case, or nothing.
refusal_of() {
  awk -v name="$1" 'index($0, name " ") == 1 { print substr($0, length(name) + 2) }' "$here/export_refused.txt"
}

# export_of NAME NET PNML: writes the export; 0 when written, 1 when refused
# as expected, 2 (after saying why) otherwise.
export_of() {
  local name=$1 net=$2 pnml=$3 expected got
  expected=$(refusal_of "$name")
  (cd "$(dirname "$net")" && "$program" pnml "$(basename "$net")" </dev/null >"$pnml" 2>/dev/null)
  local written=$?
  if [ "$written" -eq 0 ]; then
    if [ -n "$expected" ]; then
      echo "$name: exported, but export_refused.txt expects: $expected"
      return 2
    fi
    return 0
  fi
  got=$(tail -n 1 "$pnml")
  if [ -n "$expected" ] && [ "$got" = "$expected" ]; then return 1; fi
  echo "$name: refused: $got${expected:+ (expected: $expected)}"
  return 2
}

# import_of PNML NET: 0 when imported.
import_of() {
  "$program" import "$1" </dev/null >"$2" 2>"$work/import.err" && return 0
  echo "  import failed: $(head -n 1 "$2")"
  return 1
}

for net in "$source_dir"/tests/nets/*/*/petrinet1.txt "$source_dir"/tests/companion/*/petrinet1.txt \
  "$source_dir"/examples/*/petrinet1.txt; do
  [ -f "$net" ] || continue
  name=${net#"$source_dir"/}
  name=${name%/petrinet1.txt}
  # Only nets that load: the others are cases of messages.
  (cd "$(dirname "$net")" && "$program" check </dev/null >/dev/null 2>&1) || continue
  rm -rf "$work/case" && mkdir -p "$work/case/original" "$work/case/imported"
  cp "$net" "$work/case/original/petrinet1.txt"
  export_of "$name" "$work/case/original/petrinet1.txt" "$work/case/net.pnml"
  case $? in
    1) continue ;;
    2) status=1; continue ;;
  esac
  if ! import_of "$work/case/net.pnml" "$work/case/imported/petrinet1.txt"; then
    echo "$name: the export does not import"
    status=1
    continue
  fi
  # The loading messages are the original's own; a place whose name was
  # taken by a later one comes back renamed, and only the counts compare.
  mode=whole
  if grep -q '^enum\|^bool \| bool$\| bool ' "$net"; then mode=numbers; fi
  if grep -q 'place/transition name redefined' <(cd "$(dirname "$net")" && "$program" check </dev/null 2>&1); then
    mode=counts
  fi
  alike "$name" $mode "$work/case/original/petrinet1.txt" "$work/case/imported/petrinet1.txt"
  case $? in
    0) compared=$((compared + 1)) ;;
    1) status=1 ;;
  esac
done

for model in "$source_dir"/tests/pnml/models/*/model.pnml; do
  name=tests/pnml/models/$(basename "$(dirname "$model")")
  rm -rf "$work/case" && mkdir -p "$work/case/first" "$work/case/second"
  import_of "$model" "$work/case/first/petrinet1.txt" || { status=1; continue; }
  export_of "$name" "$work/case/first/petrinet1.txt" "$work/case/net.pnml"
  case $? in
    1) continue ;;
    2) status=1; continue ;;
  esac
  import_of "$work/case/net.pnml" "$work/case/second/petrinet1.txt" || { status=1; continue; }
  alike "$name, imported again," all "$work/case/first/petrinet1.txt" "$work/case/second/petrinet1.txt"
  case $? in
    0) compared=$((compared + 1)) ;;
    1) status=1 ;;
  esac
done

# Random nets of one alternative a transition (NETGEN, the third argument):
# the refused ones are many (statements) and not listed; of those that
# export, the counts and bounds must be the same.
netgen=${3:-}
random=0
if [ -n "$netgen" ]; then
  for options in "--finite --cycles --no-records --alternatives 1 --hostile 30" \
    "--scalar --finite --cycles --alternatives 1 --hostile 10"; do
    for seed in $(seq 1 "${RANDOM_NETS:-200}"); do
      rm -rf "$work/case" && mkdir -p "$work/case/original" "$work/case/imported"
      # shellcheck disable=SC2086
      "$netgen" "$seed" $options >"$work/case/original/petrinet1.txt"
      (cd "$work/case/original" && "$program" pnml </dev/null >"$work/case/net.pnml" 2>/dev/null) || continue
      if ! import_of "$work/case/net.pnml" "$work/case/imported/petrinet1.txt"; then
        echo "random net $seed ($options): the export does not import"
        status=1
        continue
      fi
      alike "random net $seed ($options)" bounds "$work/case/original/petrinet1.txt" \
        "$work/case/imported/petrinet1.txt"
      case $? in
        0) random=$((random + 1)) ;;
        1) status=1 ;;
      esac
    done
  done
fi

# A refusal listed for a case that is gone is a stale line.
while read -r name _; do
  [ -n "$name" ] || continue
  if [ ! -e "$source_dir/$name" ]; then
    echo "export_refused.txt names $name, which is absent"
    status=1
  fi
done <"$here/export_refused.txt"
echo "$compared nets and $random random nets explored alike after export and import"
exit $status
