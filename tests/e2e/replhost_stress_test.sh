#!/usr/bin/env bash
# replhost under changes it does not expect: sessions run while notes are created, deleted, renamed
# and renamed in case on the desktop, everything (edits too) changes between them on both sides, from
# another process; and sessions of 2,000 notes are killed at random points. After a final quiet session both sides must hold
# the same notes, and every version the user wrote and did not overwrite or delete must still exist.
# Arguments: the build's bin folder and its lib folder; SEED in the environment repeats a run.
bin=$1 lib=$2
. "$(dirname "$0")/../tools/harness.sh"
replhost=$bin/replhost qdev=$bin/qdev
docs=$work/device/"My Documents" desk=$work/desktop
seed=${SEED:-$(( $(date +%s) % 100000 ))}
RANDOM=$seed
echo "seed $seed (SEED=$seed repeats this run)"

"$qdev" init >/dev/null && "$replhost" install "$lib/libPellora.so" >/dev/null || { fail "setup"; finish replhost_stress; exit; }
mkdir -p "$docs/Notes" "$docs/Work" "$desk/Work"

# Every version the user writes is unique; one the user overwrites or deletes is "gone by choice".
written=$work/written gone=$work/gone
: >"$written"; : >"$gone"
version=0
write() { # write FILE: a new version of the note in FILE
  version=$((version + 1))
  # A new file is made only if nothing is there; an existing one is pinned first, so that what it
  # held is exactly what the user overwrote, whatever the session does to the name meanwhile.
  if ! (set -C; printf 'v%d' "$version" >"$1") 2>/dev/null; then
    exec 7<"$1" || return
    { cat /proc/self/fd/7; echo; } >>"$gone"
    printf 'v%d' "$version" >/proc/self/fd/7
    exec 7<&-
  fi
  printf 'v%d\n' "$version" >>"$written"
  echo "user: v$version > ${1#$work/}" >>"$work/log"
}
delete() { # delete FILE: taken away whole first, so that what it held is what the user deleted
  local aside=$work/deleted.$RANDOM
  mv -T "$1" "$aside" 2>/dev/null || return
  echo "user: rm ${1#$work/} ($(cat "$aside"))" >>"$work/log"
  { cat "$aside"; echo; } >>"$gone"
  rm -f "$aside"
}
pick() { # pick ROOT: one note under ROOT, or nothing
  local all=("$1"/*.pwi "$1"/Work/*.pwi "$1"/Notes/*.pwi)
  local real=()
  for f in "${all[@]}"; do [ -f "$f" ] && real+=("$f"); done
  [ ${#real[@]} -gt 0 ] && echo "${real[RANDOM % ${#real[@]}]}"
}
mutate() { # mutate ROOT SUBFOLDER [live]: one random change by the user on one side
  local root=$1 sub=$2 live=${3:-} f
  f=$(pick "$root")
  case $((RANDOM % 6)) in
    0 | 1) write "$root/$sub/n$RANDOM.pwi" ;;
    # An edit in place races any host's replacement of the file in a way no host can see (the
    # edit lands in the file it replaced): edits during a session are left to the unit tests.
    2) if [ -n "$live" ]; then write "$root/$sub/n$RANDOM.pwi"; elif [ -n "$f" ]; then write "$f"; fi ;;
    3) [ -n "$f" ] && delete "$f" ;;
    4) [ -n "$f" ] && { t="$(dirname "$f")/r$RANDOM.pwi"; echo "user: mv ${f#$work/} ${t#$work/}" >>"$work/log"; mv -n "$f" "$t"; } ;;
    5) [ -n "$f" ] && { b=$(basename "$f"); u=$(printf '%s' "${b%.pwi}" | tr 'a-z' 'A-Z').pwi
                        echo "user: mv ${f#$work/} $u" >>"$work/log"
                        [ "$b" != "$u" ] && mv -n "$f" "$(dirname "$f")/$u"; } ;;
  esac
}
contents() { # contents ROOT: every note's content, sorted
  find "$1" -name '*.pwi' -type f -print0 | xargs -0 -r awk '{print}' | sort
}
settle() { # settle DESKTOP: sessions until one does nothing (at most 5)
  for _ in 1 2 3 4 5; do
    timeout 120 "$replhost" sync --desktop "$1" >"$work/out" 2>"$work/err"
    [ "$(cat "$work/out")" = "done 0" ] && return 0
  done
  fail "seed $seed: no quiet session: $(cat "$work/out" "$work/err" | head -5)"
  return 1
}
check() { # check NAME DESKTOP: both sides alike, nothing lost that the user did not delete
  contents "$docs" >"$work/device.txt"
  contents "$2" >"$work/desktop.txt"
  if cmp -s "$work/device.txt" "$work/desktop.txt"; then ok; else
    fail "$1 (seed $seed): the sides differ: $(diff "$work/device.txt" "$work/desktop.txt" | head -5 | tr '\n' ' ')"
  fi
  local lost
  lost=$(sort -u "$written" | grep -vxF -f <(sort -u "$gone"; echo) | grep -vxF -f "$work/desktop.txt" | head -5)
  [ -z "$lost" ] && ok || { fail "$1 (seed $seed): versions lost: $(echo $lost)"
    for v in $lost; do grep -E "$v( |\)|$)|^== " "$work/log" | grep -B1 "$v" | head -20; done
    [ -n "${STRESS_LOG:-}" ] && cp "$work/log" "$STRESS_LOG"; }
  [ -z "$(find "$2" -name '.replhost-*.tmp')" ] && ok || fail "$1 (seed $seed): temporaries left: $(find "$2" -name '.replhost-*.tmp')"
  [ -z "$(find "$docs" "$2" -name '*.pwi' -type f -empty)" ] && ok || fail "$1 (seed $seed): empty notes: $(find "$docs" "$2" -name '*.pwi' -empty)"
}

# ---- changes during sessions ----
for _ in $(seq 6); do write "$docs/Notes/d$RANDOM.pwi"; write "$desk/k$RANDOM.pwi"; done
for round in $(seq 12); do
  "$replhost" sync --desktop "$desk" >"$work/round.out" 2>"$work/round.err" &
  session=$!
  for _ in $(seq $((RANDOM % 4 + 1))); do
    mutate "$desk" . live 2>/dev/null
    mutate "$desk" Work live 2>/dev/null
    sleep 0.0$((RANDOM % 3))
  done
  wait "$session"
  { echo "== round $round"; cat "$work/round.out" "$work/round.err"; } >>"$work/log"
  mutate "$desk" . 2>/dev/null
  # The device is changed between sessions: the provider writes a received note in place, so an
  # edit made on the device in the very moment the note arrives is not a case any host can keep.
  for _ in $(seq $((RANDOM % 4 + 1))); do
    mutate "$docs" Notes 2>/dev/null
    mutate "$docs" Work 2>/dev/null
  done
done
settle "$desk" && check "changes during sessions" "$desk"

# ---- sessions killed at random points ----
big=$work/big && mkdir -p "$big" "$docs/Bulk"
for i in $(seq 1000); do printf 'b%d' "$i" >"$docs/Bulk/b$i.pwi"; printf 'b%d\n' "$i" >>"$written"
                         printf 'k%d' "$i" >"$big/k$i.pwi"; printf 'k%d\n' "$i" >>"$written"; done
for kill in 1 2 3; do
  "$replhost" sync --desktop "$big" >/dev/null 2>&1 &
  session=$!
  sleep "0.$((RANDOM % 9 + 1))"
  kill -9 "$session" 2>/dev/null
  wait "$session" 2>/dev/null
done
rm -rf "$desk"  # the first desktop leaves: the device is now synced with the second one alone
settle "$big" && check "sessions killed at random points" "$big"

finish replhost_stress
