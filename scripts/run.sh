#!/usr/bin/env bash
# `make run`: start the editor on the default device. Until the editor program is built, the phone
# screen is shown with qpad, the runtime's small edit window, so the window and keypad can be tried.
set -euo pipefail
build=${1:-build/default}
if [ -x "$build/bin/quillet" ]; then
  exec "$build/bin/quillet" "${@:2}"
fi
echo "The editor itself is not part of this build yet; starting qpad, a small edit window on the phone screen" >&2
echo "(F1/F2 soft keys, Esc Back, digits through the keypad's input method; qconv --help for the text tools)." >&2
exec "$build/bin/qpad" "${@:2}"
