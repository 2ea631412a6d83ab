#!/usr/bin/env bash
# Runs one petrinet-inspect case: the case's petrinet1.txt (if any) and other
# files (or what its "generate" makes) in a fresh directory, the arguments
# from "args" (one a line; an empty file gives none),
# and standard input held open but silent, so that a mode waiting for input
# hangs and is stopped by the timeout. The output must equal "expected" byte
# for byte and the exit status the number in "status". A dot case that
# succeeds must also render with dot -Tsvg, when Graphviz is installed.
set -u
program=$1
case_dir=$(cd "$2" && pwd)
# A case whose work takes a plain build seconds and one with AddressSanitizer
# minutes says why in a "plain-build-only" file, and is skipped (exit 77) there.
if [ -f "$case_dir/plain-build-only" ] && grep -q __asan_init "$program"; then
  echo "built with AddressSanitizer: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT

# Every file of the case but its own goes into the directory: the net, and
# any other file the arguments name. A "generate" script makes what git
# cannot hold (a huge sparse file, say) in the directory instead.
for file in "$case_dir"/*; do
  case $(basename "$file") in
    args | expected | status | generate | plain-build-only) ;;
    *) cp -r "$file" "$work/" ;;
  esac
done
if [ -f "$case_dir/generate" ]; then
  (cd "$work" && bash "$case_dir/generate") || { echo "generate failed"; exit 1; }
fi
args=()
[ -f "$case_dir/args" ] && mapfile -t args <"$case_dir/args"
expected_status=$(cat "$case_dir/status")

mkfifo "$work/input"
exec 3<>"$work/input"
(cd "$work" && timeout 60 "$program" "${args[@]}" <input >actual 2>stderr)
status=$?
exec 3>&-

if [ "$status" -ne "$expected_status" ]; then
  echo "exit status $status, expected $expected_status"
  head -n 40 "$work/stderr"
  exit 1
fi
if ! cmp -s "$case_dir/expected" "$work/actual"; then
  echo "output differs from $case_dir/expected:"
  diff "$case_dir/expected" "$work/actual" | head -n 40 | cut -c 1-300
  exit 1
fi
if [ -s "$work/stderr" ]; then
  echo "unexpected standard error:"
  head -n 40 "$work/stderr"
  exit 1
fi

if [ "${args[0]:-}" = dot ] && [ "$status" -eq 0 ]; then
  if command -v dot >/dev/null 2>&1; then
    if ! dot -Tsvg "$work/actual" -o "$work/picture.svg" 2>"$work/dot-errors" ||
       [ -s "$work/dot-errors" ]; then
      echo "dot does not accept the output:"
      head -n 20 "$work/dot-errors"
      exit 1
    fi
  else
    echo "dot not installed: the picture's syntax is not checked"
  fi
fi
exit 0
