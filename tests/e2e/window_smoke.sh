#!/usr/bin/env bash
# The SDL2 window in a real X server: qpad is started in Xvfb, keys are sent with xdotool, and the
# window's pixels (scaled back down) must equal the headless rendering of the same steps (the typed
# text's length shows in the title).
# Usage: window_smoke.sh BINDIR. Exits 77 (skipped) only when Xvfb is not installed.
set -uo pipefail
bin=$(cd "$1" && pwd)
command -v Xvfb >/dev/null || { echo "window smoke test: Xvfb is not installed, skipped"; exit 77; }
for tool in xdotool xauth /usr/bin/import /usr/bin/convert /usr/bin/compare; do
  command -v "$tool" >/dev/null || { echo "window smoke test: $tool is missing (scripts/install-deps.sh)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "window smoke test: $*"; exit 1; }

# A display number nobody uses, with a cookie of our own.
for n in $(seq 97 140); do
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
[ -n "${display:-}" ] || fail "no free display number"
export XAUTHORITY=$work/Xauthority
: >"$XAUTHORITY"
xauth -q add "$display" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
Xvfb "$display" -screen 0 1024x1024x24 -nolisten tcp -auth "$XAUTHORITY" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start: $(cat "$work/xvfb.log")"

zoom=2
# Under the sanitizers the window's process is not checked for leaks: the desktop's libraries (the
# session bus SDL2 opens) keep memory until exit that cannot be told from ours. The headless run is.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$bin/qpad" --device "$work/device" --zoom $zoom >"$work/app.log" 2>&1 &
app_pid=$!
win=$(timeout 20 xdotool search --sync --name '^qpad$' | head -1)
[ -n "$win" ] || fail "the window did not appear: $(cat "$work/app.log")"
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"

# The same steps, headless, give the reference.
cat >"$work/steps.txt" <<'STEPS'
type Hi there
key soft1
shot headless.png
STEPS
"$bin/qpad" --device "$work/device2" --headless --script "$work/steps.txt" >"$work/headless.log" 2>&1 ||
  fail "the headless run failed: $(cat "$work/headless.log")"

xdotool type --delay 30 "Hi there"
xdotool key F1

# The window catches up with the keys in its own time: look until it matches, for a bounded while.
matched=""
for _ in $(seq 50); do
  /usr/bin/import -window "$win" "$work/window.png" 2>/dev/null || { sleep 0.2; continue; }
  /usr/bin/convert "$work/window.png" -sample "$((100 / zoom))%" "$work/scaled.png"
  diff=$(/usr/bin/compare -metric AE "$work/scaled.png" "$work/headless.png" null: 2>&1)
  if [ "$diff" = "0" ]; then matched=1; break; fi
  sleep 0.2
done
if [ -z "$matched" ]; then
  keep=${TMPDIR:-/tmp}/window_smoke_failed.png
  cp "$work/scaled.png" "$keep" 2>/dev/null
  fail "the window's pixels differ from the headless rendering in $diff pixels (window kept as $keep)"
fi

# QUILLET_SMOKE_KEEP=DIR keeps both pictures there, to look at.
if [ -n "${QUILLET_SMOKE_KEEP:-}" ]; then
  mkdir -p "$QUILLET_SMOKE_KEEP" && cp "$work/window.png" "$work/headless.png" "$QUILLET_SMOKE_KEEP/"
fi

# Exit through the right soft key: the program ends with its own exit code.
xdotool key F2
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end on Exit"
wait "$app_pid"
code=$?
app_pid=""
[ "$code" = 0 ] || fail "the program ended with $code: $(cat "$work/app.log")"
echo "window smoke test: the window matches the headless rendering"
