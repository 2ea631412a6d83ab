#!/usr/bin/env bash
# Writes as PNML a net of one place of two million different numbers, which
# loads in an address space of 200 MiB, in that space: the writer's work
# (a term a value) is charged to the memory budget, so the export ends in
# the "out of memory" line and exit status 3, never in an abort.
# Usage: pnml_export_memory.sh PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$1
. "$(dirname "$0")/address_limit.sh"
{ printf 'place\nP int '; seq -s ', ' 0 1999999; } > petrinet1.txt

limited_run "check: " 0 204800 check
limited_run "pnml: " 3 204800 pnml
if [ "$(tail -n 1 actual)" != "out of memory" ]; then
  echo "the last line is not \"out of memory\":"
  tail -n 3 actual | cut -c 1-200
  failed=1
fi
exit $failed
