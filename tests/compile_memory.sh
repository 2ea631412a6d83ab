#!/usr/bin/env bash
# Long inscriptions with the address space limited. The code compiled from a
# text takes tens of bytes per byte of it: past the limit the run must end
# with the line "out of memory" and its exit status, never an abort; check
# must keep within the limit what it needs no more than once (the fused code
# it never runs, a second compile of each condition, a copy of the text for
# every warning written from it).
# Usage: compile_memory.sh PETRINET PETRINET-INSPECT
# Skipped (77) for a program built with AddressSanitizer.
set -u
program=$2
. "$(dirname "$0")/address_limit.sh"
petrinet=$1

# net FILE CONDITION-GENERATOR: a net whose one condition the command writes.
net() {
  { printf 'var\nint x;\nplace\nP int 1\nQ int\ntransition\nT : P ; Q ;\nx\n'; "${@:2}"; printf '\nx\n~~\n'; } > "$1"
}
terms() {  # x+x+...: as many instructions as bytes
  printf 'x'; yes '+x' | head -n "$1" | tr -d '\n'
}
# run NAME LIMIT-KIB STATUS LAST-LINE PROGRAM ARGS...: limited_run for
# PROGRAM, then the last line of its output checked.
run() {
  local name=$1 limit=$2 expected_status=$3 last=$4 inspector=$program
  program=$5
  shift 5
  limited_run "$name: " "$expected_status" "$limit" "$@"
  program=$inspector
  if [ "$(tail -n 1 actual)" != "$last" ]; then
    echo "$name: the last line is not \"$last\":"
    tail -n 2 actual | cut -c 1-200
    failed=1
  fi
}

# 20 MB of condition: far past 300 MiB compiled.
net long.txt terms 10000000
run "petrinet" 300000 0 "out of memory" bash -c "cp long.txt petrinet1.txt && exec $petrinet"
run "check" 300000 3 "out of memory" "$program" check long.txt
run "run" 300000 3 "out of memory" "$program" run long.txt

# 4 MB of condition: check took 72 bytes a byte, now about 24.
net check.txt terms 2000000
run "check within the limit" 160000 0 "check.txt: no problems found" "$program" check check.txt

# A statement list of 100 kB assigning the bound variable 25000 times: a
# warning each, and check held a copy of the whole text for each (2.4 GB).
{ printf 'var\nint x;\nplace\nP int 1\nQ int\ntransition\nT : P ; Q ;\nx\n\nx;'
  yes 'x=1;' | head -n 25000 | tr -d '\n'; printf '\n~~\n'; } > warnings.txt
run "check of many warnings" 100000 0 "warnings.txt: 0 errors, 25000 warnings" "$program" check warnings.txt
exit $failed
