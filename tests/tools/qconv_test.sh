#!/usr/bin/env bash
# qconv end to end: the real program on small files, its stdout, stderr, exit code and output bytes.
qconv=$1
. "$(dirname "$0")/harness.sh"

# expect NAME WANT_RC WANT_STDOUT_FILE WANT_STDERR -- ARGS...
expect() {
  local name=$1 rc=$2 out=$3 err=$4; shift 5
  "$qconv" "$@" >"$work/out" 2>"$work/err"
  local got=$?
  if [ "$got" != "$rc" ]; then fail "$name: exit $got, want $rc ($(cat "$work/err"))"; return; fi
  if [ -n "$out" ] && ! cmp -s "$work/out" "$out"; then fail "$name: stdout $(od -An -c "$work/out" | head -3)"; return; fi
  if [ -n "$err" ] && [ "$(cat "$work/err")" != "$err" ]; then fail "$name: stderr '$(cat "$work/err")', want '$err'"; return; fi
  ok
}
bytes() { printf "$1" >"$2"; }

bytes '\xff\xfeh\x00\xe9\x00\r\x00\n\x00' "$work/le.txt"
bytes 'h\xc3\xa9\r\n' "$work/want-le"
expect "UTF-16LE shown as UTF-8 with CR LF kept" 0 "$work/want-le" "" -- "$work/le.txt"

bytes 'caf\xe9\nline\r' "$work/ansi.txt"
bytes 'caf\xc3\xa9\nline\r' "$work/want-ansi"
expect "ANSI through Windows-1252, lone LF and CR kept" 0 "$work/want-ansi" "" -- "$work/ansi.txt"

bytes '\xef\xbb\xbfx' "$work/u8.txt"
printf 'Utf8\n' >"$work/want-info"
expect "--info on a UTF-8 file" 0 "$work/want-info" "" -- --info "$work/u8.txt"

bytes '\xfe\xff\x00\x00\x00A' "$work/zs.txt"
printf 'Utf16BeZeroStart\n' >"$work/want-zs"
expect "--info on an unsupported encoding" 1 "$work/want-zs" "Load Error: Unsupported Encoding." -- --info "$work/zs.txt"

expect "a missing file" 1 "" "Open File Error: Unable to open the file.
Unspecified error." -- "$work/missing.txt"

# An ink note: header, one font, two paragraphs.
{ printf '{\\pwi'; head -c 19 /dev/zero; printf '\x01\x00'; head -c 10 /dev/zero; head -c 80 /dev/zero
  printf '\x00\x00A\x00'; head -c 28 /dev/zero; printf 'Hi\xc4\x00'
  printf 'A\x00'; head -c 28 /dev/zero; printf '\xc0\xac\x20\xc1\xa9\xc0\x00\x01\x00'; } >"$work/note.pwi"
bytes 'Hi\r\n\xe2\x82\xac\xc2\xa9\xc4\x80' "$work/want-note"   # U+0100 is outside Windows-1252
expect "an ink note" 0 "$work/want-note" "" -- "$work/note.pwi"
printf 'PwiNoteWide\n' >"$work/want-wide"
expect "--info on a note with a character outside the code page" 0 "$work/want-wide" "" -- --info "$work/note.pwi"

expect "--to Utf16Le" 0 "" "" -- --to Utf16Le "$work/ansi.txt" "$work/out16.txt"
bytes '\xff\xfec\x00a\x00f\x00\xe9\x00\n\x00l\x00i\x00n\x00e\x00\r\x00\x00\x00' "$work/want16"
cmp -s "$work/out16.txt" "$work/want16" && ok || fail "--to Utf16Le bytes: $(od -An -tx1 "$work/out16.txt")"

bytes '\xef\xbb\xbf\xc4\x80!' "$work/amacron.txt"   # U+0100 has no Windows-1252 form
question='Encoding: Some characters may be lost if not encoded. Would you like to encode with UTF-8?

Select YES for UTF-8.
Select NO for ANSI.'
expect "--to Ansi answered yes" 0 "" "$question -> yes" -- --to Ansi --answer yes "$work/amacron.txt" "$work/yes.txt"
bytes '\xef\xbb\xbf\xc4\x80!\x00' "$work/want-yes"
cmp -s "$work/yes.txt" "$work/want-yes" && ok || fail "--answer yes bytes: $(od -An -tx1 "$work/yes.txt")"
expect "--to Ansi answered no" 0 "" "$question -> no" -- --to Ansi "$work/amacron.txt" "$work/no.txt"
bytes '?!\x00' "$work/want-no"
cmp -s "$work/no.txt" "$work/want-no" && ok || fail "--answer no bytes: $(od -An -tx1 "$work/no.txt")"

expect "--to into a missing folder" 1 "" "File Create Error: Unable to create file." -- --to Utf8 "$work/ansi.txt" "$work/nope/out.txt"
expect "--help" 0 "" "" -- --help
expect "an unknown encoding" 2 "" "" -- --to Latin9 "$work/ansi.txt" "$work/x.txt"
expect "no file" 2 "" "" --
"$qconv" --help | grep -q -- '--answer yes|no' && ok || fail "--help describes --answer"

finish qconv
