#!/usr/bin/env bash
# replhost when things go wrong: a device that cannot be seen whole, another device, settings that
# leave types out, names that fold together or travel under another name, notes that are not files,
# a full desktop disk, sessions that would delete most of a side. Every case checks that nothing the
# user did not delete is lost.
# Arguments: the build's bin folder and its lib folder.
bin=$1 lib=$2
. "$(dirname "$0")/../tools/harness.sh"
replhost=$bin/replhost qdev=$bin/qdev
dev=$work/device docs=$work/device/"My Documents" desk=$work/desktop
key='HKLM\Windows CE Services\Synchronization\Objects\Ink'

# run NAME WANT_RC WANT_STDERR_SUBSTRING -- COMMAND...: the exit code and a part of standard error.
run() {
  local name=$1 rc=$2 err=$3; shift 4
  timeout 60 "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$rc" ]; then fail "$name: exit $got, want $rc ($(cat "$work/out" "$work/err"))"; return 1; fi
  if [ -n "$err" ] && ! grep -qF -- "$err" "$work/err"; then fail "$name: stderr '$(cat "$work/err")', want '$err'"; return 1; fi
  ok
}
# sync_ [ARGS]: a session with the desktop folder (a command of its own, so that timeout can run it).
printf '#!/usr/bin/env bash\nexec "%s" sync --desktop "%s" "$@"\n' "$replhost" "$desk" >"$work/sync_"
chmod +x "$work/sync_"
sync_=$work/sync_
nodelete() { # nodelete NAME: the last run printed no deletion
  if grep -q '^delete-' "$work/out"; then fail "$1: $(grep '^delete-' "$work/out" | head -3)"; else ok; fi
}
has() { if [ -f "$2" ] && [ "$(cat "$2")" = "$3" ]; then ok; else fail "$1: $2 is '$(cat "$2" 2>&1)', want '$3'"; fi; }
absent() { if [ -e "$2" ]; then fail "$1: $2 still exists"; else ok; fi; }
count() { # count NAME WANT FILES...: how many of them exist
  local name=$1 want=$2 n=0; shift 2
  for f in "$@"; do [ -e "$f" ] && n=$((n + 1)); done
  [ "$n" = "$want" ] && ok || fail "$name: $n of them exist, want $want"
}

"$qdev" init >/dev/null && "$replhost" install "$lib/libPellora.so" >/dev/null || { fail "setup"; finish replhost_faults; exit; }
mkdir -p "$docs/Notes" "$desk"
for n in a b c; do printf '%s from the device' $n >"$docs/Notes/$n.pwi"; done
printf 'sound' >"$docs/Notes/s.wav"
run "first session" 0 "" -- "$sync_"

# ---- a device that cannot be seen whole deletes nothing ----
# A card that is not there: My Documents is a link to nothing.
mv "$docs" "$work/docs.away" && ln -s "$work/no card" "$docs"
run "My Documents missing" 1 "nothing is deleted" -- "$sync_" && nodelete "My Documents missing"
count "the desktop keeps every note" 4 "$desk"/{a,b,c}.pwi "$desk/s.wav"
rm "$docs"
# The folder itself gone (a card taken out, a folder removed): the device must not make it again
# empty and take every note for deleted.
run "My Documents gone" 1 "nothing is deleted" -- "$sync_" && nodelete "My Documents gone"
count "the desktop keeps every note (gone)" 4 "$desk"/{a,b,c}.pwi "$desk/s.wav"
[ ! -e "$docs" ] && ok || fail "My Documents was made again"
mv "$work/docs.away" "$docs"
table="$dev/Application Data/Tarsil/Pellora.vol"
mv "$table" "$work/table.away" && mkdir "$table"
run "identifier table that cannot be mapped" 1 "without identifiers" -- "$sync_" && nodelete "unmappable table"
count "the desktop keeps every note (table)" 4 "$desk"/{a,b,c}.pwi "$desk/s.wav"
rmdir "$table" && mv "$work/table.away" "$table"
run "a second host at once is refused" 1 "another session is using the device" -- \
  flock "$dev/.device/replhost.lock" "$replhost" sync --desktop "$work"
run "status during a session waits its turn" 1 "another session is using the device" -- \
  flock "$dev/.device/replhost.lock" "$replhost" status
run "quiet once the device is whole" 0 "" -- "$sync_" && nodelete "quiet"
[ "$(cat "$work/out")" = "done 0" ] && ok || fail "quiet once whole: $(cat "$work/out")"

# ---- types the device does not sync: neither deleted nor sent ----
"$qdev" reg set "$key" WavSync REG_DWORD 0 >/dev/null
printf 'new sound' >"$desk/n.wav"
run "with audio notes off" 0 "" -- "$sync_" && nodelete "audio off"
has "the desktop keeps its audio note" "$desk/s.wav" "sound"
absent "a desktop audio note is not sent" "$docs/Notes/n.wav"
grep -qxF "skipped 2 (of a type the device does not sync)" "$work/out" && ok || fail "no skipped line: $(cat "$work/out")"
"$qdev" reg set "$key" WavSync REG_DWORD 1 >/dev/null
run "audio notes on again" 0 "" -- "$sync_"
has "the desktop audio note reaches the device" "$docs/Notes/n.wav" "new sound"

# ---- a note sent from a folder of the same name as the device's comes back as itself ----
mkdir -p "$desk/Notes" && printf 'top' >"$desk/Notes/top.pwi"
run "Notes/top.pwi to the device" 0 "" -- "$sync_"
printf 'top, edited on the device' >"$docs/Notes/top.pwi"
run "edited on the device" 0 "" -- "$sync_"
has "it comes back to Notes/top.pwi" "$desk/Notes/top.pwi" "top, edited on the device"
absent "not as a second note" "$desk/top.pwi"

# ---- case: a case-only rename is a rename; two names that fold together are a conflict ----
mv "$desk/a.pwi" "$desk/A.pwi"
run "case-only rename on the desktop" 0 "" -- "$sync_" && nodelete "case rename"
has "the renamed note keeps its content" "$desk/A.pwi" "a from the device"
[ "$(ls "$docs/Notes" | grep -ci '^a.pwi$')" = 1 ] && ok || fail "device holds: $(ls "$docs/Notes")"
run "quiet after the case rename" 0 "" -- "$sync_"
[ "$(cat "$work/out")" = "done 0" ] && ok || fail "after the case rename: $(cat "$work/out")"
printf 'lower' >"$desk/x.pwi" && printf 'upper' >"$desk/X.pwi"
run "two names that fold together" 0 "" -- "$sync_" && nodelete "fold together"
grep -q '^conflict ' "$work/out" && ok || fail "no conflict line: $(cat "$work/out")"
count "both desktop names kept" 2 "$desk/x.pwi" "$desk/X.pwi" "$desk"/[xX]" (desktop conflict).pwi"
[ "$(ls "$docs/Notes" | grep -ci '^x.*pwi$')" = 2 ] && ok || fail "device holds: $(ls "$docs/Notes")"
run "quiet after the fold" 0 "" -- "$sync_"
[ "$(cat "$work/out")" = "done 0" ] && ok || fail "after the fold: $(cat "$work/out")"

# ---- notes that are not files are kept, and never block ----
rm "$desk/b.pwi" && mkfifo "$desk/b.pwi"
run "a named pipe in place of a note" 1 "named pipe" -- "$sync_" && nodelete "pipe"
has "the device keeps the note" "$docs/Notes/b.pwi" "b from the device"
rm "$desk/b.pwi" && mkdir "$desk/b.pwi"
run "a folder in place of a note" 1 "is a folder" -- "$sync_" && nodelete "folder"
has "the device keeps the note (folder)" "$docs/Notes/b.pwi" "b from the device"
rmdir "$desk/b.pwi" && printf 'b, a file again' >"$desk/b.pwi"
run "a file again" 0 "" -- "$sync_"
has "it reaches the device" "$docs/Notes/b.pwi" "b, a file again"

# ---- errors in words ----
mkdir -p "$desk/One/Two" && printf 'deep' >"$desk/One/Two/d.pwi"
run "a note two folders deep" 1 "two folders deep: the device takes one" -- "$sync_"
rm -r "$desk/One"
run "quiet without it" 0 "" -- "$sync_"

# A note held open on the device without sharing: the desktop's change waits for a later session.
printf 'held on the device' >"$docs/Notes/h.pwi"
run "a note to hold" 0 "" -- "$sync_"
printf 'h, edited on the desktop' >"$desk/h.pwi"
# Two pipes: its standard input keeps it holding, its first line says it holds.
mkfifo "$work/hold.in" "$work/hold.out"
"$bin/holdnote" '\My Documents\Notes\h.pwi' <"$work/hold.in" >"$work/hold.out" &
holder=$!
exec 9>"$work/hold.in"
read -r held <"$work/hold.out"
if [ "$held" = held ]; then
  run "a desktop change to a note held open" 1 "note in use on the device (0x80140102)" -- "$sync_"
  has "the held note keeps its content" "$docs/Notes/h.pwi" "held on the device"
  has "the desktop keeps its change" "$desk/h.pwi" "h, edited on the desktop"
else
  fail "the note could not be held: '$held'"
fi
exec 9>&- && wait "$holder"
run "once it is let go" 0 "" -- "$sync_"
has "the change arrives" "$docs/Notes/h.pwi" "h, edited on the desktop"

# ---- a transfer to the device cut short is not a version of the note ----
printf 'receipt' >"$desk/r.pwi"
run "a note to the device" 0 "" -- "$sync_"
printf 'receipt, edited on the desktop' >"$desk/r.pwi"
# What a session killed while sending leaves: the note noted as in transfer, the device's copy
# begun (empty, marked changed).
sqlite3 "$desk/.replhost.db" "UPDATE notes SET pending = 1 WHERE name = 'r.pwi'" 2>/dev/null; : >"$docs/Notes/r.pwi"
run "the next session sends it again" 0 "" -- "$sync_"
grep -qx "to-device r.pwi" "$work/out" && ok || fail "not sent again: $(cat "$work/out")"
has "the desktop keeps its version" "$desk/r.pwi" "receipt, edited on the desktop"
has "the device gets it" "$docs/Notes/r.pwi" "receipt, edited on the desktop"
count "no conflict copy" 0 "$desk/r (desktop conflict).pwi"

# ---- renames travel as renames ----
printf 'moving note' >"$desk/m.pwi"
run "a note to rename" 0 "" -- "$sync_"
mkdir -p "$desk/Moved" && mv "$desk/m.pwi" "$desk/Moved/m2.pwi"
run "moved on the desktop" 0 "" -- "$sync_" && nodelete "moved on the desktop"
grep -qxF "rename-on-device m.pwi -> Moved/m2.pwi" "$work/out" && ok || fail "no rename line: $(cat "$work/out")"
has "the device note moved" "$docs/Moved/m2.pwi" "moving note"
absent "from its old place" "$docs/Notes/m.pwi"
mv "$docs/Moved/m2.pwi" "$docs/Moved/m3.pwi"
run "renamed on the device" 0 "" -- "$sync_" && nodelete "renamed on the device"
grep -qxF "rename-on-desktop Moved/m2.pwi -> Moved/m3.pwi" "$work/out" && ok || fail "no rename line: $(cat "$work/out")"
has "the desktop file renamed" "$desk/Moved/m3.pwi" "moving note"
absent "from its old name" "$desk/Moved/m2.pwi"
run "quiet after the renames" 0 "" -- "$sync_"
[ "$(cat "$work/out")" = "done 0" ] && ok || fail "after the renames: $(cat "$work/out")"

# A device note whose name cannot travel is left out, and holds back no deletion of another.
printf 'hidden' >"$docs/Notes/.hidden.pwi" && rm "$docs/Moved/m3.pwi"
run "a refused device name" 1 "is refused" -- "$sync_"
grep -qxF "delete-on-desktop Moved/m3.pwi" "$work/out" && ok || fail "deletion held back: $(cat "$work/out")"
rm "$docs/Notes/.hidden.pwi"

# ---- a new phone: the session merges, nothing is deleted ----
phone=$work/phone
QUILLET_DEVICE=$phone "$qdev" init >/dev/null && QUILLET_DEVICE=$phone "$replhost" install "$lib/libPellora.so" >/dev/null
mkdir -p "$phone/My Documents/Notes" && printf 'from the phone' >"$phone/My Documents/Notes/p.pwi"
printf 'c, desktop edit' >"$desk/c.pwi"
run "another device against the same desktop" 0 "another device" -- env QUILLET_DEVICE="$phone" "$replhost" sync --desktop "$desk"
nodelete "new phone"
count "the desktop keeps every note (phone)" 5 "$desk"/{A,b,c}.pwi "$desk/s.wav" "$desk/p.pwi"
has "the phone gets the desktop's notes" "$phone/My Documents/Notes/c.pwi" "c, desktop edit"
run "the old device merges too" 0 "another device" -- "$sync_" && nodelete "old device again"
has "the old device keeps its version" "$docs/Notes/c.pwi" "c from the device"
has "and gets the desktop's beside it" "$docs/Notes/c (desktop conflict).pwi" "c, desktop edit"
has "and the phone's note" "$docs/Notes/p.pwi" "from the phone"

# ---- the mass-deletion guard ----
mkdir -p "$docs/Many"
for i in $(seq 60); do printf 'm%d' "$i" >"$docs/Many/m$i.pwi"; done
run "sixty notes" 0 "" -- "$sync_"
rm -r "$docs/Many" "$docs/Notes"
run "a session that would delete most of the desktop" 1 "nothing is deleted (give --allow-mass-delete" -- "$sync_"
nodelete "guard"
count "the desktop keeps them" 60 "$desk"/Many/m*.pwi
run "told to go on" 0 "" -- "$sync_" --allow-mass-delete
count "now they are gone" 0 "$desk"/Many/m*.pwi

# ---- a full desktop disk keeps the records ----
small=$work/small && mkdir "$small"
if mount -t tmpfs -o size=256k tmpfs "$small" 2>/dev/null; then
  printf 'full disk note' >"$docs/full.pwi"
  run "first session on the small disk" 0 "" -- "$replhost" sync --desktop "$small"
  cp "$small/.replhost.db" "$work/records.before"
  head -c 300000 /dev/zero >"$small/filler" 2>/dev/null
  printf 'edited while the desktop is full' >"$docs/full.pwi"
  printf 'another' >"$docs/more.pwi"
  timeout 60 "$replhost" sync --desktop "$small" >"$work/out" 2>"$work/err"
  [ $? = 1 ] && ok || fail "full disk: exit code"
  grep -qi "full" "$work/err" && ok || fail "full disk: no word of it: $(cat "$work/err")"
  absent "the records are not set aside" "$small/.replhost.db.damaged"
  rm "$small/filler"
  run "once there is room" 0 "" -- "$replhost" sync --desktop "$small"
  has "the edit arrives" "$small/full.pwi" "edited while the desktop is full"
  grep -q "conflict" "$work/out" && fail "a conflict after the full disk: $(cat "$work/out")" || ok
  umount "$small"
fi

# ---- a full device disk: the words for it, the device note as it was, the change sent later ----
tiny=$work/tiny && mkdir "$tiny"
if mount -t tmpfs -o size=4m tmpfs "$tiny" 2>/dev/null; then
  tdesk=$work/tiny-desktop tdocs=$tiny/"My Documents"
  QUILLET_DEVICE=$tiny "$qdev" init >/dev/null && QUILLET_DEVICE=$tiny "$replhost" install "$lib/libPellora.so" >/dev/null
  mkdir -p "$tdocs/Notes" "$tdesk" && printf 'small' >"$tdocs/Notes/f.pwi"
  run "first session with the small device" 0 "" -- env QUILLET_DEVICE="$tiny" "$replhost" sync --desktop "$tdesk"
  head -c 200000 /dev/urandom >"$tdesk/f.pwi"
  head -c 8000000 /dev/zero >"$tiny/filler" 2>/dev/null
  # Room left for the device's own small writes (its identifier table, its log), none for the note.
  truncate -s -64K "$tiny/filler"
  run "a desktop change to a full device" 1 "device disk full (0x80140100)" -- \
    env QUILLET_DEVICE="$tiny" "$replhost" sync --desktop "$tdesk"
  has "the device note keeps its content" "$tdocs/Notes/f.pwi" "small"
  rm "$tiny/filler"
  run "once the device has room" 0 "" -- env QUILLET_DEVICE="$tiny" "$replhost" sync --desktop "$tdesk"
  cmp -s "$tdesk/f.pwi" "$tdocs/Notes/f.pwi" && ok || fail "the change did not reach the device"
  umount "$tiny"
fi

finish replhost_faults
