# Shared by the end-to-end scripts of the tools: a scratch folder (removed on exit) holding a device of
# its own, and the pass/fail count printed as the closing line CTest shows.
set -u
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUILLET_DEVICE="$work/device"
passed=0 failed=0

fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
ok() { passed=$((passed + 1)); }

# finish NAME: the closing line, and the exit code that fails the test when anything failed.
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
