#!/usr/bin/env bash
# names.sh PETRINET-INSPECT: --names lists each name that differs from its
# PNML id, with the id, and nothing else: an empty file when none differs.
set -u
program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {  # MODEL EXPECTED-NAMES
  rm -f "$work/names"
  if ! "$program" import --names "$work/names" "$1" >"$work/net"; then
    echo "import of $1 failed: $(head -n 1 "$work/net")"
    status=1
  elif [ "$(cat "$work/names")" != "$2" ]; then
    echo "names of $1:"
    cat "$work/names"
    echo "expected:"
    echo "$2"
    status=1
  fi
}
check "$here/../companion/import-pt/model.pnml" "$(printf 'P_free_2 P-free\n_2nd 2nd')"
check "$here/models/ERK-PT-000001/model.pnml" ""
exit $status
