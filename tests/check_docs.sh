#!/usr/bin/env bash
# Checks that every net and every output quoted in the documents is the very
# text of the test case it names, so the documents cannot drift from the
# program (the cases themselves are run like every other whole-program case).
#
# Usage: check_docs.sh REPO_ROOT PROGRAM DOCUMENT...
#
# A marker line names the case of the fenced block(s) that follow it:
#   <!-- net: docs/NAME -->     the next block is the case's petrinet1.txt and
#                               the block after it its expected output
#   <!-- file: docs/NAME -->    the next block is the case's petrinet1.txt
#   <!-- output: docs/NAME -->  the next block is the case's expected output
#   <!-- head: docs/NAME -->    the next block is the case's expected-head: the
#                               first lines of the output of a net that never
#                               stops; the program is run and cut off after them
# docs/NAME is the directory tests/nets/docs/NAME; a name that begins with
# examples/ is an example net instead, and companion/NAME the petrinet-inspect
# case tests/companion/NAME (its output is that of the arguments in its args).
# Every case below tests/nets/docs must be quoted somewhere, so that no case
# outlives its place in the text.
set -u
root=$1
program=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

case_dir() {
  case $1 in
    examples/*) echo "$root/$1" ;;
    companion/*) echo "$root/tests/$1" ;;
    *) echo "$root/tests/nets/$1" ;;
  esac
}

# Cuts each document into the quoted blocks: one file per block and one line
# "KIND NAME BLOCKFILE DOCUMENT:LINE" per block in the manifest.
: >"$work/manifest"
for doc in "$@"; do
  awk -v dir="$work" -v doc="$doc" -v base="$(basename "$doc")" '
    function flush_pending() {
      if (npending > 0) {
        printf "%s:%d: marker without a block for %s\n", doc, marker_line, pending_name[1]
        bad = 1
      }
      npending = 0
    }
    BEGIN { npending = 0; inblock = 0; nblocks = 0; bad = 0 }
    inblock {
      if ($0 ~ /^```[ \t]*$/) { inblock = 0; if (capture) close(out); next }
      if (capture) printf "%s\n", $0 > out
      next
    }
    /^<!-- (net|file|output|head): [^ ]+ -->$/ {
      flush_pending()
      kind = $2; sub(/:$/, "", kind)
      marker_line = NR
      if (kind == "net") {
        pending_kind[1] = "file"; pending_name[1] = $3
        pending_kind[2] = "output"; pending_name[2] = $3
        npending = 2
      } else {
        pending_kind[1] = kind; pending_name[1] = $3
        npending = 1
      }
      next
    }
    /^```/ {
      inblock = 1
      capture = npending > 0
      if (capture) {
        nblocks++
        out = sprintf("%s/%s.%d", dir, base, nblocks)
        printf "" > out
        printf "%s %s %s %s:%d\n", pending_kind[1], pending_name[1], out, doc, NR >> (dir "/manifest")
        for (i = 1; i < npending; i++) {
          pending_kind[i] = pending_kind[i + 1]; pending_name[i] = pending_name[i + 1]
        }
        npending--
      }
      next
    }
    END {
      if (inblock) { printf "%s: unclosed fenced block\n", doc; bad = 1 }
      flush_pending()
      exit bad
    }
  ' "$doc" || failures=$((failures + 1))
done

checked=0
while read -r kind name block where; do
  dir=$(case_dir "$name")
  case $kind in
    file) expected="$dir/petrinet1.txt" ;;
    output) expected="$dir/expected" ;;
    head) expected="$dir/expected-head" ;;
  esac
  echo "$name" >>"$work/quoted"
  checked=$((checked + 1))
  if [ ! -f "$expected" ]; then
    fail "$where: $expected does not exist"
    continue
  fi
  if ! cmp -s "$block" "$expected"; then
    fail "$where: the quoted block differs from $expected:"
    diff "$expected" "$block" | head -n 20
    continue
  fi
  if [ "$kind" = head ]; then
    # The net runs for ever: keep the lines the document shows, then stop it.
    lines=$(wc -l <"$expected")
    run=$(mktemp -d -p "$work")
    cp "$dir/petrinet1.txt" "$run/"
    (cd "$run" && timeout 20 "$program" </dev/null | head -n "$lines" >actual)
    if ! cmp -s "$expected" "$run/actual"; then
      fail "$where: the program's first $lines lines differ from $expected:"
      diff "$expected" "$run/actual" | head -n 20
    fi
  fi
done <"$work/manifest"

if [ $checked -eq 0 ]; then
  fail "no quoted block found in $*"
fi

for dir in "$root"/tests/nets/docs/*/; do
  name="docs/$(basename "$dir")"
  grep -qxF "$name" "$work/quoted" 2>/dev/null || fail "$name is quoted in no document"
done

echo "$checked quoted blocks checked, $failures failures"
[ $failures -eq 0 ]
