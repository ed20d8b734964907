#!/usr/bin/env bash
# The history by number and --dry-run from the command line: a dry run leaves every byte of the
# prefix as it was and ends with the code the real command then ends with, without a window and
# handed to a running copy; the history verbs act as Earlier Configurations does.
source "$(dirname "$0")/support/session.bash"
companion_pid= locker_pid=
cleanup() {
  for pid in "$app_pid" "$companion_pid" "$locker_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}

cmd() {
  local want=$1 got=0
  shift
  timeout 60 "$exe" "$@" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$want" ] || fail "Dornvale $* ended with $got, not $want: $(cat "$work/out" "$work/err")"
}
out_has() { grep -qF -- "$1" "$work/out" || fail "no '$1' in: $(cat "$work/out")"; }
# Every name, kind and byte under the prefix, as one sum.
prefix_sum() {
  (cd "$WINEPREFIX" && find . -printf '%y %p\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum) | sha256sum
}
# dry STATUS ARGS...: the dry run ends with STATUS and changes nothing; then the real command
# ends with the same STATUS.
dry() {
  local want=$1 before
  shift
  before=$(prefix_sum)
  cmd "$want" "$@" --dry-run
  [ "$(prefix_sum)" = "$before" ] || fail "Dornvale $* --dry-run changed the prefix"
  if [ "$want" = 0 ] && [[ " $* " != *" -q "* ]]; then
    grep -q "^Would" "$work/out" || fail "Dornvale $* --dry-run told nothing: $(cat "$work/out")"
  fi
  cmd "$want" "$@"
}
live_is() { [ "$(cat "$live/Kaleth.ini")" = "$1" ] || fail "Kaleth.ini holds $(cat "$live/Kaleth.ini"), not $1"; }

run_all() {
  dry 0 save kaleth Work
  printf two >"$live/Kaleth.ini"
  dry 0 save kaleth Home
  dry 0 load kaleth Work
  live_is one
  dry 4 load kaleth Nope
  # A script that asks for JSON reads its failures as JSON too; the text stays on standard error.
  cmd 4 load kaleth Nope --json
  [ "$(cat "$work/out")" = '{"error": "Kaleth has no profile '"'Nope'"'.", "exitCode": 4}' ] ||
    fail "the JSON of a failure: $(cat "$work/out")"
  grep -qF "Kaleth has no profile 'Nope'." "$work/err" || fail "no message on standard error"
  cmd 2 undo kaleth --to 0 --json
  out_has '{"error": "--to needs the number of an entry of the history (1 is the newest)", '
  cmd 4 load kaleth Nope --quiet
  grep -qF "Kaleth has no profile 'Nope'." "$work/err" || fail "--quiet hid an error"
  dry 4 redo kaleth
  cmd 0 history kaleth
  [ "$(cut -f1,3 "$work/out" | tr '\t\n' ': ')" = "1:Load of 'Work' 2:Save of 'Home' 3:Save of 'Work' " ] ||
    fail "the history's numbers: $(cat "$work/out")"
  cmd 0 history show kaleth 1
  out_has "Operation: Load of 'Work'"
  out_has "$(printf 'Kaleth.ini\t3 bytes')"
  cmd 4 history show kaleth 4
  cmd 0 history show kaleth 2 --json
  out_has '"number": 2, '
  out_has '"label": "Save of '"'Home'"'"'
  # Restore of the entry before the load: the live files as they were, as a new entry that undo
  # takes back.
  dry 0 history restore kaleth 1
  live_is two
  cmd 0 history kaleth
  # Named by the time of the entry it put back, which is number 2 now.
  [ "$(sed -n 1p "$work/out" | cut -f3)" = "Restore of $(sed -n 2p "$work/out" | cut -f2)" ] ||
    fail "the restore's entry: $(cat "$work/out")"
  cmd 0 undo kaleth --json
  out_has '"result": "undone"'
  live_is one
  dry 4 history restore kaleth 9
  dry 0 history keep kaleth 3 -q
  [ ! -s "$work/out" ] || fail "--quiet printed: $(cat "$work/out")"
  cmd 0 history kaleth --json
  out_has '"number": 3, "id": '
  grep -q '"number": 3, [^}]*"kept": true' "$work/out" || fail "3 is not kept: $(cat "$work/out")"
  dry 2 history forget kaleth 1
  dry 0 history forget kaleth 1 --yes
  cmd 0 history kaleth
  [ "$(wc -l <"$work/out")" = 3 ] || fail "forget left: $(cat "$work/out")"
  # Undo down to the save of Home: the load first, then the save, whose profile goes.
  dry 0 undo kaleth --to 2
  live_is two
  [ ! -e "$live/Profiles/Kaleth/Home" ] || fail "undo --to did not undo the save of Home"
  dry 4 undo kaleth --to 2
  dry 0 redo kaleth
  dry 0 delete kaleth Work --yes
  dry 0 reset kaleth --yes
  cmd 0 export kaleth Home "$work/home.dornvale" --force
  dry 2 import "$work/home.dornvale"
  dry 0 import "$work/home.dornvale" --as Imported

  # The companion runs: what the real command refuses, the dry run refuses too.
  printf one >"$live/Kaleth.ini"
  "$work/Kaleth.exe" 120 &
  companion_pid=$!
  wait_until 10 "Kaleth.exe did not start" grep -qx Kaleth.exe "/proc/$companion_pid/comm"
  dry 1 load kaleth Home
  dry 1 history restore kaleth 1
  dry 1 undo kaleth
  dry 0 history keep kaleth 1
  kill "$companion_pid"
  wait "$companion_pid" 2>/dev/null || true
  companion_pid=

  # Another copy holds the folder's lock throughout: the dry run waits and gives up as the real
  # command does.
  local lock="$WINEPREFIX/drive_c/users/tester/AppData/Local/Tarnwick Dornvale/Tarnwick Kaleth.lock"
  # One process that holds it: ended, it lets go.
  bash -c 'exec 9>"$1" && flock 9 && exec sleep 60' _ "$lock" &
  locker_pid=$!
  wait_until 10 "the lock was not taken" bash -c '! flock -n "$1" true' _ "$lock"
  dry 5 load kaleth Home
  kill "$locker_pid"
  wait "$locker_pid" 2>/dev/null || true
  locker_pid=
}

cp /bin/sleep "$work/Kaleth.exe"
mkdir -p "$live"
printf one >"$live/Kaleth.ini"
DISPLAY= run_all

# The same, handed to a running copy, which carries each command out on its page.
rm -rf "$WINEPREFIX" "$HOME"
mkdir -p "$HOME" "$live"
printf one >"$live/Kaleth.ini"
start_program
run_all
kill -0 "$app_pid" || fail "the running copy ended"
settings | grep -qx "Item[0-9]*=Imported" || fail "the window's list lacks the import: $(settings)"
xdotool windowfocus --sync "$wid"
exit_by_menu
