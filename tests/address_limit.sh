# Sourced by the cases that run a program with its address space limited,
# with the program in $program. A program built with AddressSanitizer needs
# far more address space than any such limit leaves: the case is skipped
# (exit 77). Otherwise the case goes on in a fresh directory.
if grep -q __asan_init "$program"; then
  echo "built with AddressSanitizer: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

# limited_run LABEL STATUS LIMIT-KIB ARGS...: runs $program with ARGS in
# an address space of LIMIT-KIB, standard output to "actual"; an exit status
# other than STATUS, or anything on standard error, is said (after LABEL)
# and sets failed=1. expect_line LABEL PATTERN WHAT does so when no line of
# "actual" matches PATTERN (grep), saying there is no line WHAT.
failed=0
limited_run() {
  local label=$1 expected=$2 limit=$3
  shift 3
  (ulimit -v "$limit" && exec timeout 250 "$program" "$@") </dev/null >actual 2>stderr
  local status=$?
  if [ $status -ne "$expected" ]; then
    echo "${label}exit status $status, expected $expected"
    failed=1
  fi
  if [ -s stderr ]; then
    echo "${label}unexpected standard error:"
    head -n 10 stderr
    failed=1
  fi
}
expect_line() {
  if ! grep -q "$2" actual; then
    echo "$1no line $3:"
    head -n 8 actual | cut -c 1-200
    failed=1
  fi
}
