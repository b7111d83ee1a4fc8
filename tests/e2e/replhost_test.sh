#!/usr/bin/env bash
# replhost end to end: the provider installed on a fresh device, its notes reported, and sessions
# with a desktop folder in every direction, compared with the exact lines replhost prints.
# Arguments: the build's bin folder and its lib folder.
bin=$1 lib=$2
. "$(dirname "$0")/../tools/harness.sh"
replhost=$bin/replhost qdev=$bin/qdev
dev=$work/device docs=$work/device/"My Documents" desk=$work/desktop

# expect NAME WANT_RC WANT_STDOUT WANT_STDERR_SUBSTRING -- COMMAND...  (empty WANT_* is not checked;
# WANT_STDOUT "-" wants no output at all)
expect() {
  local name=$1 rc=$2 out=$3 err=$4; shift 5
  timeout 60 "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$rc" ]; then fail "$name: exit $got, want $rc ($(cat "$work/err"))"; return; fi
  if [ "$out" = "-" ] && [ -s "$work/out" ]; then fail "$name: stdout '$(cat "$work/out")', want none"; return; fi
  if [ -n "$out" ] && [ "$out" != "-" ] && [ "$(cat "$work/out")" != "$out" ]; then
    fail "$name: stdout
$(cat "$work/out")
want
$out"; return
  fi
  if [ -n "$err" ] && ! grep -qF -- "$err" "$work/err"; then fail "$name: stderr '$(cat "$work/err")', want '$err'"; return; fi
  ok
}
same() { # same NAME FILE1 FILE2: byte for byte
  if cmp -s "$2" "$3"; then ok; else fail "$1: $2 and $3 differ"; fi
}
absent() { if [ -e "$2" ]; then fail "$1: $2 still exists"; else ok; fi; }

# ---- usage ----
expect "no command" 2 "" "give a command" -- "$replhost"
expect "sync without a folder" 2 "" "needs --desktop DIR" -- "$replhost" sync
expect "unknown command" 2 "" "unknown command" -- "$replhost" frobnicate
expect "--help" 0 "" "" -- "$replhost" --help
expect "missing desktop folder" 1 "" "does not exist" -- "$replhost" sync --desktop "$work/nowhere"

# ---- install ----
expect "init" 0 "$dev" "" -- "$qdev" init
expect "status before install" 1 - "not installed" -- "$replhost" status
expect "install" 0 "DllRegisterServer 0x00000000" "" -- "$replhost" install "$lib/libPellora.so"
same "installed library" "$lib/libPellora.so" "$dev/Windows/Pellora.dll"
expect "install again replaces it" 0 "DllRegisterServer 0x00000000" "" -- "$replhost" install "$lib/libPellora.so"
printf 'not a library' >"$work/junk.so"
expect "install of something else" 1 - "is not a library" -- "$replhost" install "$work/junk.so"
same "the installed library stays" "$lib/libPellora.so" "$dev/Windows/Pellora.dll"
expect "install of nothing" 1 - "cannot install" -- "$replhost" install "$work/nothing.so"
"$qdev" tasks >"$work/tasks" 2>&1
grep -qF "How to Enable Desktop Pellora" "$work/tasks" && ok || fail "qdev tasks shows no install task: $(head -1 "$work/tasks")"

# ---- the device's notes ----
mkdir -p "$docs/Notes/Work" "$desk"
printf 'alpha' >"$docs/Notes/a.pwi"
printf 'bravo!' >"$docs/Notes/b.pwi"
printf 'charlie' >"$docs/Notes/Work/c.pwi"
printf 'not a note' >"$docs/Notes/skip.doc"
expect "status: three new notes" 0 'objects 3 bytes 18
00008002 changed \My Documents\Notes\Work\c.pwi
00008001 changed \My Documents\Notes\b.pwi
00008000 changed \My Documents\Notes\a.pwi' "" -- "$replhost" status

# ---- first session: everything to an empty desktop ----
expect "first sync" 0 'to-desktop a.pwi
to-desktop b.pwi
to-desktop Work/c.pwi
done 3' "" -- "$replhost" sync --desktop "$desk"
same "a to the desktop" "$docs/Notes/a.pwi" "$desk/a.pwi"
same "c to the desktop" "$docs/Notes/Work/c.pwi" "$desk/Work/c.pwi"
expect "status: all sent" 0 'objects 3 bytes 18
00008000 unchanged \My Documents\Notes\a.pwi
00008001 unchanged \My Documents\Notes\b.pwi
00008002 unchanged \My Documents\Notes\Work\c.pwi' "" -- "$replhost" status
expect "second sync does nothing" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"

# ---- desktop to device ----
printf 'alpha, edited on the desktop' >"$desk/a.pwi"
expect "changed on the desktop" 0 'to-device a.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
same "device has the desktop's bytes" "$desk/a.pwi" "$docs/Notes/a.pwi"
printf 'delta' >"$desk/d.pwi"
expect "new on the desktop" 0 'to-device d.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
same "new note on the device" "$desk/d.pwi" "$docs/Notes/d.pwi"
expect "quiet after sending" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
dline=$("$replhost" status | grep -F 'Notes\d.pwi')
case "$dline" in [0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F][0-9A-F]" unchanged \My Documents\Notes\d.pwi") ok ;;
  *) fail "status line of the new note: '$dline'" ;; esac

# A note of a sub-folder travels back under its folder (where the provider files it is its own
# business: exactly one copy, with the desktop's bytes).
printf 'charlie, edited on the desktop' >"$desk/Work/c.pwi"
expect "sub-folder note changed on the desktop" 0 'to-device Work/c.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
found=$(find "$docs" -name c.pwi)
[ "$(printf '%s\n' "$found" | grep -c .)" = 1 ] && ok || fail "c.pwi on the device: '$found'"
same "sub-folder note on the device" "$desk/Work/c.pwi" "$found"
expect "quiet after the sub-folder note" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"

# ---- deletions both ways ----
rm "$docs/Notes/b.pwi"
expect "deleted on the device" 0 'delete-on-desktop b.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
absent "b gone from the desktop" "$desk/b.pwi"
rm "$desk/Work/c.pwi"
expect "deleted on the desktop" 0 'delete-on-device Work/c.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
[ -z "$(find "$docs" -name c.pwi)" ] && ok || fail "c still on the device: $(find "$docs" -name c.pwi)"
expect "quiet after deleting" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
# Identifiers outlive the process that issued them, whatever was deleted meanwhile.
expect "status after deletions" 0 "objects 2 bytes 33
00008000 unchanged \\My Documents\\Notes\\a.pwi
$dline" "" -- "$replhost" status

# ---- conflict: both changed, both kept ----
printf 'alpha from the device' >"$docs/Notes/a.pwi"
printf 'alpha from the desktop' >"$desk/a.pwi"
expect "conflict" 0 'conflict a.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
same "the device's version keeps the name" "$docs/Notes/a.pwi" "$desk/a.pwi"
[ "$(cat "$desk/a (desktop conflict).pwi")" = "alpha from the desktop" ] && ok || fail "desktop's version not kept"
same "the desktop's version reaches the device" "$desk/a (desktop conflict).pwi" "$docs/Notes/a (desktop conflict).pwi"
expect "quiet after the conflict" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
printf 'alpha from the device, again' >"$docs/Notes/a.pwi"
printf 'alpha from the desktop, again' >"$desk/a.pwi"
expect "second conflict" 0 'conflict a.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
[ "$(cat "$desk/a (desktop conflict).pwi")" = "alpha from the desktop" ] && ok || fail "first copy overwritten"
[ "$(cat "$desk/a (desktop conflict 2).pwi")" = "alpha from the desktop, again" ] && ok || fail "second copy missing"
same "second copy on the device" "$desk/a (desktop conflict 2).pwi" "$docs/Notes/a (desktop conflict 2).pwi"
expect "quiet after the second conflict" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"

# ---- the two restore rules ----
rm "$docs/Notes/d.pwi"
printf 'delta, edited meanwhile' >"$desk/d.pwi"
expect "deleted on the device but changed on the desktop: sent back" 0 'to-device d.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
same "d back on the device" "$desk/d.pwi" "$docs/Notes/d.pwi"
rm "$desk/a.pwi"
printf 'alpha, edited on the device' >"$docs/Notes/a.pwi"
expect "deleted on the desktop but changed on the device: brought back" 0 'to-desktop a.pwi
done 1' "" -- "$replhost" sync --desktop "$desk"
same "a back on the desktop" "$docs/Notes/a.pwi" "$desk/a.pwi"
expect "quiet after restoring" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"

# ---- a device name that would not come back: refused, the rest goes on ----
printf 'hidden' >"$docs/Notes/.secret.pwi"
printf 'echo' >"$docs/Notes/e.pwi"
expect "refused name" 1 'to-desktop e.pwi
done 1' "is refused" -- "$replhost" sync --desktop "$desk"
absent "nothing hidden written" "$desk/.secret.pwi"
rm "$docs/Notes/.secret.pwi"
expect "quiet once it is gone" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"

# ---- a text note from the desktop; names that cannot travel; one session at a time ----
# While the device does not sync text notes, a desktop one is not sent (it would never be tracked).
printf 'plain text' >"$desk/memo.txt"
expect "text note skipped while the device does not sync text" 0 'skipped 1 (of a type the device does not sync)
done 0' "" -- "$replhost" sync --desktop "$desk"
absent "no text note on the device" "$docs/Notes/memo.txt"
"$qdev" reg set 'HKLM\Windows CE Services\Synchronization\Objects\Ink' TxtSync REG_DWORD 1 >/dev/null
expect "text note to the device" 0 'to-device memo.txt
done 1' "" -- "$replhost" sync --desktop "$desk"
same "text note on the device" "$desk/memo.txt" "$docs/Notes/memo.txt"
# The device sends it back as memo.pwi (the provider must): it is still the one desktop memo.txt.
printf 'plain text, edited on the device' >"$docs/Notes/memo.txt"
expect "text note edited on the device comes back under its own name" 0 'to-desktop memo.txt
done 1' "" -- "$replhost" sync --desktop "$desk"
same "text note on the desktop" "$docs/Notes/memo.txt" "$desk/memo.txt"
absent "no second copy of the text note" "$desk/memo.pwi"
expect "quiet after the text note" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
# Notes of every size cross in packets of at most 8000 bytes: one that fills its first packet exactly
# (8000 - 18 bytes of header), several packets each way, and an empty one.
head -c 7982 /dev/urandom >"$docs/Notes/edge.pwi"
head -c 20000 /dev/urandom >"$docs/Notes/Work/big.wav"
head -c 17000 /dev/urandom >"$desk/large.pwi"
: >"$desk/empty.pwi"
expect "notes of every size" 0 'to-desktop edge.pwi
to-device empty.pwi
to-device large.pwi
to-desktop Work/big.wav
done 4' "" -- "$replhost" sync --desktop "$desk"
same "big audio note" "$docs/Notes/Work/big.wav" "$desk/Work/big.wav"
same "note filling one packet" "$docs/Notes/edge.pwi" "$desk/edge.pwi"
same "large desktop note" "$desk/large.pwi" "$docs/Notes/large.pwi"
same "empty desktop note" "$desk/empty.pwi" "$docs/Notes/empty.pwi"
expect "quiet after the sizes" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
# A note replaced by a link is left alone on both sides: not followed, not taken for deleted.
mv "$desk/edge.pwi" "$work/edge.pwi" && ln -s "$work/edge.pwi" "$desk/edge.pwi"
expect "a linked note is left out" 1 "done 0" "symbolic link" -- "$replhost" sync --desktop "$desk"
[ -f "$docs/Notes/edge.pwi" ] && ok || fail "the device lost edge.pwi"
rm "$desk/edge.pwi" && mv "$work/edge.pwi" "$desk/edge.pwi"
expect "quiet once the note is back" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
printf 'x' >"$desk/back\\slash.pwi"
expect "a desktop name with a backslash is left out" 1 "done 0" "left out" -- "$replhost" sync --desktop "$desk"
rm "$desk/back\\slash.pwi"
expect "a second session at once is refused" 1 - "another session" -- \
  flock "$desk/.replhost.lock" "$replhost" sync --desktop "$desk"

# ---- watch ----
"$replhost" watch --desktop "$desk" >"$work/watch" 2>"$work/watch.err" &
watcher=$!
waitfor() { # waitfor TEXT: until the watcher printed the line (at most 20 s)
  for _ in $(seq 200); do grep -qxF "$1" "$work/watch" && return 0; sleep 0.1; done
  return 1
}
waitfor "done 0" && ok || fail "watch: no first session ($(cat "$work/watch" "$work/watch.err"))"
printf 'foxtrot' >"$desk/f.pwi"
waitfor "to-device f.pwi" && ok || fail "watch: desktop change not synced ($(cat "$work/watch"))"
printf 'golf' >"$docs/Notes/g.pwi"
waitfor "to-desktop g.pwi" && ok || fail "watch: device change not synced ($(cat "$work/watch"))"
kill -INT "$watcher"
wait "$watcher"
rc=$?
[ "$rc" = 0 ] && ok || fail "watch ended with $rc after SIGINT ($(cat "$work/watch.err"))"
"$replhost" watch --desktop "$desk" >"$work/watch" 2>"$work/watch.err" &
watcher=$!
waitfor "done 0" && ok || fail "watch again: no first session ($(cat "$work/watch.err"))"
kill -TERM "$watcher"
wait "$watcher"
rc=$?
[ "$rc" = 0 ] && ok || fail "watch ended with $rc after SIGTERM"
same "watch sent f" "$desk/f.pwi" "$docs/Notes/f.pwi"
same "watch brought g" "$docs/Notes/g.pwi" "$desk/g.pwi"

# ---- a rename beside a record left under another spelling ----
# A transfer noted under a new spelling that never finished leaves a second record with the note's
# identifier; the note renamed afterwards must survive on both sides.
expect "quiet before the spelling" 0 "" "" -- "$replhost" sync --desktop "$desk"
printf 'hotel' >"$desk/h.pwi"
expect "h to the device" 0 "" "" -- "$replhost" sync --desktop "$desk"
expect "h identified" 0 "" "" -- "$replhost" sync --desktop "$desk"
sqlite3 "$desk/.replhost.db" "INSERT INTO notes SELECT 'H.pwi', oid, path, size, mtime, hash, inode, 1 FROM notes WHERE name = 'h.pwi'"
mv "$desk/h.pwi" "$desk/q.pwi"
for _ in 1 2 3; do "$replhost" sync --desktop "$desk" >/dev/null 2>&1; done
expect "quiet after the rename" 0 "done 0" "" -- "$replhost" sync --desktop "$desk"
[ "$(cat "$desk/q.pwi" 2>/dev/null)" = hotel ] && ok || fail "the renamed note left the desktop"
[ "$(cat "$docs/Notes/q.pwi" 2>/dev/null)" = hotel ] && ok || fail "the renamed note left the device: $(ls "$docs/Notes")"

# ---- uninstall ----
expect "uninstall" 0 "DllUnregisterServer 0x00000000" "" -- "$replhost" uninstall
absent "library removed" "$dev/Windows/Pellora.dll"
expect "status after uninstall" 1 - "not installed" -- "$replhost" status
expect "uninstall twice" 1 - "not installed" -- "$replhost" uninstall

finish replhost_e2e
