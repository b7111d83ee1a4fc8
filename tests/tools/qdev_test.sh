#!/usr/bin/env bash
# qdev end to end: the real program on fresh devices, its stdout, stderr and exit codes.
qdev=$1
. "$(dirname "$0")/harness.sh"

# expect NAME WANT_RC WANT_STDOUT WANT_STDERR_SUBSTRING -- ARGS...  (empty WANT_* is not checked)
expect() {
  local name=$1 rc=$2 out=$3 err=$4; shift 5
  timeout 20 "$qdev" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$rc" ]; then fail "$name: exit $got, want $rc ($(cat "$work/err"))"; return; fi
  if [ -n "$out" ] && [ "$(cat "$work/out")" != "$out" ]; then fail "$name: stdout '$(cat "$work/out")', want '$out'"; return; fi
  if [ -n "$err" ] && ! grep -qF -- "$err" "$work/err"; then fail "$name: stderr '$(cat "$work/err")', want '$err'"; return; fi
  ok
}

# ---- init ----
expect "init prints the device" 0 "$work/device" "" -- init
for d in "My Documents" "My Documents/Templates" "Application Data" "Windows" "Program Files/Quillet" ".device"; do
  [ -d "$work/device/$d" ] && ok || fail "init made no \\$d"
done
[ -f "$work/device/.device/registry.db" ] && ok || fail "init made no registry"
# A program starting on a device whose My Documents is gone leaves it gone; init makes it again.
rm -rf "$work/device/My Documents"
expect "a query on a device without My Documents" 1 "" "" -- reg query 'HKCU\Nowhere'
[ ! -e "$work/device/My Documents" ] && ok || fail "a program made My Documents again"
expect "init again" 0 "$work/device" "" -- init
[ -d "$work/device/My Documents/Templates" ] && ok || fail "init did not make My Documents again"
expect "init with a profile" 0 "$work/hires" "" -- --device "$work/hires" --profile smartphone-hires init
[ "$(cat "$work/hires/.device/profile")" = smartphone-hires ] && ok || fail "profile not kept"
expect "unknown profile" 2 "" "unknown device profile" -- --profile nokia init

# ---- set and query, each type ----
K='HKCU\Software\Quillet'
expect "set REG_SZ" 0 "" "" -- reg set "$K" Title REG_SZ 'Notes é "x" \y'
expect "query REG_SZ" 0 'REG_SZ Notes é "x" \y' "" -- reg query "$K" Title
expect "name ignores case, long root" 0 'REG_SZ Notes é "x" \y' "" -- reg query 'hkey_current_user\SOFTWARE\quillet' TITLE
expect "set REG_DWORD hex" 0 "" "" -- reg set "$K" Size REG_DWORD 0x2a
expect "query REG_DWORD" 0 "REG_DWORD 0x0000002a (42)" "" -- reg query "$K" Size
expect "set REG_DWORD max decimal" 0 "" "" -- reg set "$K" Big REG_DWORD 4294967295
expect "query REG_DWORD max" 0 "REG_DWORD 0xffffffff (4294967295)" "" -- reg query "$K" Big
expect "set REG_BINARY" 0 "" "" -- reg set "$K" Blob REG_BINARY 01,02,ff
expect "query REG_BINARY" 0 "REG_BINARY 01,02,ff" "" -- reg query "$K" Blob
expect "set REG_MULTI_SZ" 0 "" "" -- reg set "$K" List REG_MULTI_SZ 'a\0bé\0c d'
expect "query REG_MULTI_SZ" 0 'REG_MULTI_SZ a\0bé\0c d' "" -- reg query "$K" List
expect "set the default value" 0 "" "" -- reg set "$K" "" REG_SZ deflt
expect "query every value" 0 '(Default) REG_SZ deflt
Big REG_DWORD 0xffffffff (4294967295)
Blob REG_BINARY 01,02,ff
List REG_MULTI_SZ a\0bé\0c d
Size REG_DWORD 0x0000002a (42)
Title REG_SZ Notes é "x" \y' "" -- reg query "$K"
# The stored bytes, as an export shows them: UTF-16LE with terminators.
timeout 20 "$qdev" reg export "$K" >"$work/k.reg"
grep -qxF '"List"=hex(7):61,00,00,00,62,00,e9,00,00,00,63,00,20,00,64,00,00,00,00,00' "$work/k.reg" && ok || fail "multi-sz bytes: $(grep List "$work/k.reg")"
grep -qxF '"Title"="Notes é \"x\" \\y"' "$work/k.reg" && ok || fail "sz export: $(grep Title "$work/k.reg")"
grep -qxF '@="deflt"' "$work/k.reg" && ok || fail "default export: $(grep @ "$work/k.reg")"
grep -qxF '"Size"=dword:0000002a' "$work/k.reg" && ok || fail "dword export"

# ---- malformed arguments ----
expect "DWORD out of range" 1 "" "is not a REG_DWORD" -- reg set "$K" X REG_DWORD 4294967296
expect "DWORD not a number" 1 "" "is not a REG_DWORD" -- reg set "$K" X REG_DWORD 12ab
expect "negative DWORD" 1 "" "is not a REG_DWORD" -- reg set "$K" X REG_DWORD -1
expect "bad hex byte" 1 "" "is not a hex byte" -- reg set "$K" X REG_BINARY 01,2g3
expect "empty string inside a multi-sz" 1 "" "empty string" -- reg set "$K" X REG_MULTI_SZ 'a\0\0b'
expect "unknown type" 1 "" "unknown type" -- reg set "$K" X REG_FLOAT 1
expect "unknown root" 1 "" "is not a key" -- reg query 'HKXX\Software'
expect "nothing was stored by the failures" 1 "" "not found" -- reg query "$K" X
expect "missing key" 1 "" "not found" -- reg query 'HKCU\Software\Nope'
expect "missing value" 1 "" "not found" -- reg query "$K" Nope
expect "set too few arguments" 2 "" "KEY VALUE TYPE DATA" -- reg set "$K" X REG_SZ
expect "unknown command" 2 "" "unknown command" -- frobnicate
expect "unknown reg command" 2 "" "unknown reg command" -- reg list
expect "no command" 2 "" "give a command" --
expect "--help" 0 "" "" -- --help
"$qdev" --help | grep -q 'REG_MULTI_SZ  *strings separated' && ok || fail "--help describes REG_MULTI_SZ"

# ---- delete ----
expect "delete a value" 0 "" "" -- reg delete "$K" Blob
expect "deleted value is gone" 1 "" "not found" -- reg query "$K" Blob
expect "delete a missing value" 1 "" "not found" -- reg delete "$K" Blob
expect "set in a subkey" 0 "" "" -- reg set "$K\\Sub\\Deeper" V REG_DWORD 1
expect "delete a key tree" 0 "" "" -- reg delete "$K\\Sub"
expect "subkeys went with it" 1 "" "not found" -- reg query "$K\\Sub\\Deeper"
expect "delete a missing key" 1 "" "not found" -- reg delete "$K\\Sub"
expect "a root cannot be deleted" 1 "" "root key" -- reg delete HKLM

# ---- export and import round trip ----
expect "a long binary" 0 "" "" -- reg set "$K\\Wide" Long REG_BINARY "$(seq -s, 10 99)"
expect "a REG_NONE" 0 "" "" -- reg set 'HKLM\System' Raw REG_NONE 41,00
expect "a REG_QWORD" 0 "" "" -- reg set 'HKLM\System' Q REG_QWORD 0x1122334455667788
expect "query REG_QWORD" 0 "REG_QWORD 0x1122334455667788 (1234605616436508552)" "" -- reg query 'HKLM\System' Q
expect "a REG_EXPAND_SZ" 0 "" "" -- reg set 'HKCR\.txt' "" REG_EXPAND_SZ '%WINDIR%\x'
expect "query REG_EXPAND_SZ" 0 'REG_EXPAND_SZ %WINDIR%\x' "" -- reg query 'HKCR\.txt' ""
# Strings that would not read back the same as text (no terminator, a null inside, a line break) keep
# their exact bytes through an export; so does a dword of the wrong size.
cat >"$work/odd.reg" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Odd]
"NoEnd"=hex(1):41,00
"Inner"=hex(1):41,00,00,00,42,00,00,00
"Break"=hex(1):41,00,0a,00,00,00
"Short"=hex(4):01,02
REG
expect "import odd strings" 0 "" "" -- reg import "$work/odd.reg"
expect "a string without terminator shows its text" 0 "REG_SZ A" "" -- reg query 'HKCU\Odd' NoEnd
expect "a short dword shows its bytes" 0 "REG_DWORD 01,02" "" -- reg query 'HKCU\Odd' Short
timeout 20 "$qdev" reg export >"$work/all.reg" && ok || fail "export"
[ "$(head -1 "$work/all.reg")" = "Windows Registry Editor Version 5.00" ] && [ -z "$(sed -n 2p "$work/all.reg")" ] && ok || fail "export header"
awk 'length > 80 { bad = 1 } END { exit bad }' "$work/all.reg" && ok || fail "export lines over 80 columns"
grep -q '\\$' "$work/all.reg" && ok || fail "the long binary was not wrapped"
for line in '"NoEnd"=hex(1):41,00' '"Inner"=hex(1):41,00,00,00,42,00,00,00' '"Break"=hex(1):41,00,0a,00,00,00' \
            '"Short"=hex(4):01,02' '@=hex(2):25,00,57,00,49,00,4e,00,44,00,49,00,52,00,25,00,5c,00,78,00,00,00'; do
  grep -qxF "$line" "$work/all.reg" && ok || fail "export lacks $line"
done
QUILLET_DEVICE="$work/fresh" expect "import into a fresh device" 0 "" "" -- reg import "$work/all.reg"
QUILLET_DEVICE="$work/fresh" timeout 20 "$qdev" reg export >"$work/again.reg"
cmp -s "$work/all.reg" "$work/again.reg" && ok || fail "round trip differs: $(diff "$work/all.reg" "$work/again.reg" | head -5)"

# UTF-16LE with FF FE, as the registry editor writes, gives the same registry.
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE "$work/all.reg"; } >"$work/all16.reg"
QUILLET_DEVICE="$work/fresh16" expect "import UTF-16LE" 0 "" "" -- reg import "$work/all16.reg"
QUILLET_DEVICE="$work/fresh16" timeout 20 "$qdev" reg export >"$work/again16.reg"
cmp -s "$work/all.reg" "$work/again16.reg" && ok || fail "UTF-16LE round trip differs"

# ---- import: wrapped hex, deletions, CR LF lines ----
printf 'Windows Registry Editor Version 5.00\r\n\r\n[-HKEY_CURRENT_USER\\Software\\Quillet\\Wide]\r\n\r\n[HKEY_CURRENT_USER\\Software\\Imp]\r\n"W"=hex:01,02,\\\r\n  03,04,\\\r\n  05\r\n"T"="a\\\\b"\r\n"Size"=dword:00000007\r\n\r\n[hkcu\\Software\\Quillet]\r\n"Title"=-\r\n"NeverThere"=-\r\n' >"$work/imp.reg"
expect "import with wrapped hex, [-KEY] and =-" 0 "" "" -- reg import "$work/imp.reg"
expect "wrapped hex joined" 0 "REG_BINARY 01,02,03,04,05" "" -- reg query 'HKCU\Software\Imp' W
expect "escaped backslash" 0 'REG_SZ a\b' "" -- reg query 'HKCU\Software\Imp' T
expect "[-KEY] deleted the key" 1 "" "not found" -- reg query "$K\\Wide"
expect "=- deleted the value" 1 "" "not found" -- reg query "$K" Title

# Malformed files name their line and change nothing.
bad() { printf "$2" >"$work/bad.reg"; expect "$1" 1 "" "$3" -- reg import "$work/bad.reg"; }
bad "not an export" 'REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n' "line 1: not a registry export"
bad "value before a section" 'Windows Registry Editor Version 5.00\n\n"A"="b"\n' "line 3: a value outside"
bad "unclosed quote" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"="b\n' "line 4: a quoted text without"
bad "bad dword" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"=dword:123456789\n' "line 4: a dword"
bad "bad hex on a continued line" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"=hex:01,\\\n  zz\n' "line 4: \"zz\" is not a hex byte"
bad "hex continued past the end" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"=hex:01,\\\n' "line 4: the hex list goes on"
bad "unknown root" 'Windows Registry Editor Version 5.00\n\n[HKEY_USERS\\Bad]\n' "line 3:"
bad "garbage data" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"=42\n' "line 4: unknown data"
bad "NUL in a name" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A\0B"="x"\n' "line 4: a NUL character"
bad "NUL in a string" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"="x\0y"\n' "line 4: a NUL character"
bad "NUL in a key" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad\0x]\n' "line 3: a NUL character"
bad "NUL in a continued line" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Bad]\n"A"=hex:01,\\\n  0\00002\n' "line 5: a NUL character"
expect "a malformed file changed nothing" 1 "" "not found" -- reg query 'HKCU\Bad'
# A line the registry refuses (an empty key name) undoes every line before it, changes included.
bad "a refused line" 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quillet]\n"Size"=dword:00000063\n[HKEY_CURRENT_USER\\Whole]\n"A"="1"\n[HKEY_CURRENT_USER\\Whole\\\\Empty]\n' "line 7: key HKEY_CURRENT_USER"
grep -qF "nothing was imported" "$work/err" && ok || fail "a refused line: $(cat "$work/err")"
expect "nothing of a refused import was kept" 1 "" "not found" -- reg query 'HKCU\Whole'
expect "a value it changed is as it was" 0 "REG_DWORD 0x0000002a (42)" "" -- reg query "$K" Size
expect "import of a missing file" 1 "" "cannot open" -- reg import "$work/none.reg"

# ---- log ----
expect "log of a device nothing has written to" 0 "" "" -- log
[ ! -s "$work/out" ] && ok || fail "log not empty"
printf 'first line\n' >>"$work/device/.device/debug.log"
expect "log prints debug.log" 0 "first line" "" -- log
timeout 20 "$qdev" log -f >"$work/follow" 2>&1 &
follower=$!
for _ in $(seq 50); do grep -q 'first line' "$work/follow" && break; sleep 0.1; done
printf 'second line\n' >>"$work/device/.device/debug.log"
for _ in $(seq 100); do grep -q 'second line' "$work/follow" && break; sleep 0.1; done
# A rotation right after a line: the line is shown from the renamed file, then the new file.
printf 'third line\n' >>"$work/device/.device/debug.log"
mv "$work/device/.device/debug.log" "$work/device/.device/debug.log.1"
printf 'fourth line\n' >>"$work/device/.device/debug.log"
for _ in $(seq 100); do grep -q 'fourth line' "$work/follow" && break; sleep 0.1; done
kill "$follower" 2>/dev/null; wait "$follower" 2>/dev/null
[ "$(cat "$work/follow")" = "first line
second line
third line
fourth line" ] && ok || fail "log -f printed '$(cat "$work/follow")'"
expect "log prints the rotated part first" 0 "first line
second line
third line
fourth line" "" -- log
expect "log with a stray argument" 2 "" "log takes only -f" -- log -x

# ---- tasks and messages ----
stores='store "SMS"
  folder "Inbox"
  folder "Outbox"
  folder "Sent Items"
  folder "Deleted Items"
  folder "Drafts"
store "ActiveSync"
  folder "Inbox"
  folder "Outbox"
  folder "Sent Items"
  folder "Deleted Items"
  folder "Drafts"'
expect "tasks of a device without any" 0 "" "" -- tasks
[ ! -s "$work/out" ] && ok || fail "tasks printed '$(cat "$work/out")'"
expect "messages shows the standard stores and folders" 0 "$stores" "" -- messages
expect "messages again: the stores are made once" 0 "$stores" "" -- messages
expect "tasks with a stray argument" 2 "" "tasks takes nothing more" -- tasks all
expect "messages with a stray argument" 2 "" "messages takes nothing more" -- messages all
# A task as another program of the device leaves it (texts are kept as UTF-16LE units).
if command -v sqlite3 >/dev/null; then
  sqlite3 "$work/device/.device/pim.db" "INSERT INTO tasks(subject, body, sound, start, due, completed, reminder_time,
    importance, sensitivity, reminder_options, complete, team, reminder_set, ink) VALUES(X'48006900', X'61000d000a002200',
    X'72002e00770061007600', 46374.45885416667, 46374.45885416667, 949998.0, 949998.0, 2, 0, 14, 0, 0, 1, X'0102030405')"
  expect "tasks lists every field" 0 'task 1
  subject: "Hi"
  importance: 2
  start: 2026-12-18 11:00:45
  due: 2026-12-18 11:00:45
  reminder: none
  reminder set: 1
  reminder options: 14
  reminder sound: "r.wav"
  complete: 0
  sensitivity: 0
  body: "a\r\n\""
  ink: 5 bytes' "" -- tasks
else
  echo "note: sqlite3 not installed; the filled task listing is checked by pimstore_tests only"
fi
# A store file that is no database is set aside and the device starts a new, empty one.
printf 'this is not a database at all, just some text that fills the first page.%.0s' $(seq 60) >"$work/device/.device/pim.db"
rm -f "$work/device/.device/pim.db-wal" "$work/device/.device/pim.db-shm"
expect "tasks on a damaged store" 0 "" "" -- tasks
[ ! -s "$work/out" ] && ok || fail "tasks on a damaged store printed '$(cat "$work/out")'"
[ -f "$work/device/.device/pim.db.damaged-1" ] && ok || fail "the damaged store was not set aside"
expect "messages after the damaged store" 0 "$stores" "" -- messages

finish qdev
