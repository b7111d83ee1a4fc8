#!/usr/bin/env bash
# Headless scripts of tests/e2e/scripts against their expected transcripts (NAME.expected beside
# NAME.txt; a script without one is a helper of another). NAME.args holds more arguments for the
# program, NAME.code the exit code expected (else 0), NAME.stderr the standard error expected.
# Usage: script_test.sh BINDIR PROGRAM.
set -uo pipefail
bin=$(cd "$1" && pwd)
program=$2
here=$(cd "$(dirname "$0")/scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
cd "$here"
for expected in "$here"/"$program"_*.expected; do
  name=$(basename "$expected" .expected)
  args=()
  [ -f "$here/$name.args" ] && read -r -a args <"$here/$name.args"
  "$bin/$program" --device "$work/$name" --headless --script "$name.txt" "${args[@]}" >"$work/$name.out" \
    2>"$work/$name.err"
  code=$?
  want_code=0
  [ -f "$here/$name.code" ] && want_code=$(cat "$here/$name.code")
  if ! diff -u "$expected" "$work/$name.out"; then
    echo "FAIL $name: transcript differs"; failed=1
  elif [ "$code" != "$want_code" ]; then
    echo "FAIL $name: exit code $code, expected $want_code: $(cat "$work/$name.err")"; failed=1
  elif [ -f "$here/$name.stderr" ] && ! diff -u "$here/$name.stderr" "$work/$name.err"; then
    echo "FAIL $name: standard error differs"; failed=1
  else
    echo "ok $name"
  fi
done
exit $failed
