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
