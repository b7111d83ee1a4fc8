#!/usr/bin/env bash
# Headless scripts of tests/e2e/scripts against their expected transcripts (NAME.expected beside
# NAME.txt; a script without one is a helper of another). Each runs on a fresh device from the scripts'
# folder; a script with a setup runs from a copy in the device folder instead, so that relative paths in
# its arguments, `launch` and `shot` steps name files of the device.
#   NAME.args    more arguments for the program (@DEVICE@ stands for the device folder)
#   NAME.setup   bash run in the device folder before the program starts ($bin: the programs' folder);
#                exiting with 77 skips the script (what it needs, a mount for example, is not there)
#   NAME.check   bash run in the device folder after the run; a non-zero exit fails the script.
#                `same_as_reference SHOT.png` compares a shot with references/SHOT.png byte for byte
#                (QUILLET_UPDATE_REFERENCES=1 copies the shot there instead)
#   NAME.code    the exit code expected (else 0); NAME.stderr the standard error expected
# Usage: script_test.sh BINDIR PROGRAM.
set -uo pipefail
bin=$(cd "$1" && pwd)
export bin
references=$(cd "$(dirname "$0")" && pwd)/references
export references
# Used by checks: a shot against its reference.
same_as_reference() {
  if [ "${QUILLET_UPDATE_REFERENCES:-}" = 1 ]; then
    mkdir -p "$references" && cp "$1" "$references/$(basename "$1")"
  else
    cmp "$1" "$references/$(basename "$1")"
  fi
}
export -f same_as_reference
program=$2
here=$(cd "$(dirname "$0")/scripts" && pwd)
work=$(mktemp -d)
# Whatever a setup mounted inside the work folder (a small disk for a script) goes before the folder,
# also when a run or a check failed half-way.
unmount_all() {
  local target
  # /proc/mounts writes a space in a path as \040.
  while read -r target; do
    target=${target//\\040/ }
    umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null
  done \
    < <(awk -v w="$work/" 'index($2, w) == 1 { print $2 }' /proc/mounts | sort -r)
}
trap 'unmount_all; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM  # an interrupted run cleans up too
failed=0
for expected in "$here"/"$program"_*.expected; do
  name=$(basename "$expected" .expected)
  device="$work/$name"
  mkdir -p "$device"
  if [ -f "$here/$name.setup" ]; then
    (cd "$device" && device="$device" bash -e "$here/$name.setup" >"$work/$name.setup.out" 2>&1)
    setup=$?
    if [ "$setup" = 77 ]; then
      echo "skip $name: $(cat "$work/$name.setup.out")"; continue
    elif [ "$setup" != 0 ]; then
      echo "FAIL $name: setup failed: $(cat "$work/$name.setup.out")"; failed=1; continue
    fi
  fi
  args=()
  if [ -f "$here/$name.args" ]; then
    read -r -a args <"$here/$name.args"
    for i in "${!args[@]}"; do args[$i]=${args[$i]//@DEVICE@/$device}; done
  fi
  cwd=$here script=$name.txt
  if [ -f "$here/$name.setup" ]; then
    cp "$here/$name.txt" "$device/$name.txt"
    cwd=$device script=$device/$name.txt
  fi
  (cd "$cwd" && "$bin/$program" --device "$device" --headless --script "$script" "${args[@]}") \
    >"$work/$name.out" 2>"$work/$name.err"
  code=$?
  # The device folder differs from run to run; transcripts name it @DEVICE@.
  sed -i "s|$device|@DEVICE@|g" "$work/$name.out"
  want_code=0
  [ -f "$here/$name.code" ] && want_code=$(cat "$here/$name.code")
  if ! diff -u "$expected" "$work/$name.out"; then
    echo "FAIL $name: transcript differs"; failed=1
  elif [ "$code" != "$want_code" ]; then
    echo "FAIL $name: exit code $code, expected $want_code: $(cat "$work/$name.err")"; failed=1
  elif [ -f "$here/$name.stderr" ] && ! diff -u "$here/$name.stderr" "$work/$name.err"; then
    echo "FAIL $name: standard error differs"; failed=1
  elif [ -f "$here/$name.check" ] && ! (cd "$device" && device="$device" bash -e "$here/$name.check" >"$work/$name.check.out" 2>&1); then
    echo "FAIL $name: check failed: $(cat "$work/$name.check.out")"; failed=1
  else
    echo "ok $name"
  fi
done
exit $failed
