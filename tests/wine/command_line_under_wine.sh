#!/usr/bin/env bash
# The command line of the Windows build under Wine, through its console companion Dornvale-cli.exe:
# the core verbs and errors with their exit codes and output, and commands handed to a running
# Dornvale.exe on the session's display.
#   command_line_under_wine.sh DEPLOY_DIR WINE_SESSION_SH PREFIX TEST_CHILD_EXE
set -euo pipefail
deploy=$(realpath "$1")
session=$(realpath "$2")
prefix=$(realpath "$3")
child=$(realpath "$4")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-wine-cli.XXXXXX")
app_pid= companion_pid= live=
cleanup() {
  for pid in "$app_pid" "$companion_pid" $(companion_ids 2>/dev/null); do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  [ -n "$live" ] && rm -rf "$live"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
wait_until() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    ((SECONDS < deadline)) || fail "$what"
    sleep 0.1
  done
}
run() { timeout 90 "$session" run "$prefix" "$@"; }
win_path() { echo "Z:${1//\//\\}"; }
cli=$(win_path "$deploy/Dornvale-cli.exe")

appdata=$(run cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
roaming=$(WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$(command -v wine || command -v wine64)" \
  winepath -u "$appdata" 2>/dev/null | tr -d '\r')
[ -d "$roaming" ] || fail "no roaming folder for $appdata: $roaming"
live="$roaming/Tarnwick Kaleth"
ini="$live/Dornvale.ini"
settings() { iconv -f UTF-16 -t UTF-8 "$ini" | tr -d '\r'; }
rm -rf "$live"

# cmd STATUS ARGS...: the console companion with the arguments must end with that status; its
# output is left in $work/out and $work/err without the carriage returns.
cmd() {
  local want=$1 got=0
  shift
  run "$cli" "$@" >"$work/out.raw" 2>"$work/err.raw" || got=$?
  tr -d '\r' <"$work/out.raw" >"$work/out"
  tr -d '\r' <"$work/err.raw" >"$work/err"
  [ "$got" = "$want" ] || fail "Dornvale-cli $* ended with $got, not $want: $(cat "$work/out" "$work/err")"
}
out_is() { [ "$(cat "$work/out")" = "$1" ] || fail "printed '$(cat "$work/out")', not '$1'"; }
err_has() { grep -qF -- "$1" "$work/err" || fail "no '$1' in: $(cat "$work/err")"; }
profile() { cat "$live/Profiles/Kaleth/$1/Kaleth.ini"; }

# --- No copy runs ---
cmd 0 --version
out_is "Tarnwick Dornvale 6.14.0.0"
cmd 0 /?
grep -q "list \[<companion>\]" "$work/out" || fail "the usage has no list: $(cat "$work/out")"
cmd 2 --wine-prefix 'C:\x' list
err_has "unknown option '--wine-prefix'"
mkdir -p "$live"
printf one >"$live/Kaleth.ini"
cmd 0 save KALETH Work
out_is "Saved the profile 'Work' of Kaleth."
[ "$(profile Work)" = one ] || fail "the profile Work holds $(profile Work)"
printf two >"$live/Kaleth.ini"
# A name beyond the code page comes through the wide command line and back out as UTF-8.
cmd 0 save kaleth "Ünï Home"
out_is "Saved the profile 'Ünï Home' of Kaleth."
cmd 0 list
out_is "$(printf 'Kaleth\tWork\nKaleth\tÜnï Home\t*')"
cmd 0 load Kaleth Work
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "load did not put Work in place"
grep -qx 'KalethGroupBox_Caption=Current Profile: Work' <<<"$(settings)" ||
  fail "the caption is not stored: $(settings)"
cmd 4 load kaleth Nope
err_has "Kaleth has no profile 'Nope'."
cmd 2 delete kaleth "Ünï Home"
err_has "--yes"
cmd 2 frob
cmd 2 save kaleth 'a:b'
cmd 0 delete kaleth "Ünï Home" --yes
[ ! -e "$live/Profiles/Kaleth/Ünï Home" ] || fail "the deleted profile is still there"
cmd 0 list kaleth --json
out_is '[{"companion": "Kaleth", "profiles": ["Work"], "current": "Work"}]'
cmd 0 undo kaleth
out_is "Undid the Delete of 'Ünï Home' (Kaleth)."
[ "$(profile "Ünï Home")" = two ] || fail "undo did not bring the profile back"
# Through an archive: export, delete, import, and undo takes the import away again.
archive=$(win_path "$work/home.dornvale")
cmd 0 export kaleth "Ünï Home" "$archive"
cmd 0 delete kaleth "Ünï Home" --yes
cmd 0 import "$archive"
out_is "Imported the profile 'Ünï Home' of Kaleth."
[ "$(profile "Ünï Home")" = two ] || fail "the import did not bring the profile back"
cmd 2 import "$archive"
err_has "is there already"
cmd 0 undo kaleth
out_is "Undid the Import of 'Ünï Home' (Kaleth)."
[ ! -e "$live/Profiles/Kaleth/Ünï Home" ] || fail "undo left the imported profile"
cmd 0 redo kaleth
# Names Windows would store under another name or as a device are refused before anything is
# tried; another spelling of a profile is that profile.
for name in "Work." "Imp.." CON con.txt CONIN$ "$(printf '\u3000')"; do
  cmd 2 save kaleth -- "$name"
  err_has "This name cannot be used for a profile"
done
cmd 4 save kaleth "üNÏ HOME"
err_has "is the same name as that of the profile 'Ünï Home'"
cmd 0 load kaleth "üNÏ HOME"
out_is "Loaded the profile 'Ünï Home' of Kaleth."
[ "$(cat "$live/Kaleth.ini")" = two ] || fail "the load in other letters did not put Ünï Home in place"
cmd 0 load kaleth work
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the load in other letters did not put Work in place"
cmd 2 export kaleth Work "$archive"
err_has "Add --force"
cp "$work/home.dornvale" "$work/work.dornvale"
cmd 0 export kaleth Work "$(win_path "$work/work.dornvale")" --force
cmp -s "$work/home.dornvale" "$work/work.dornvale" && fail "export --force did not write over the file"
cmd 2 import "$(win_path "$work/missing.dornvale")"
err_has "There is no such file."
ls "$live/Profiles/Kaleth" >"$work/folders"
[ "$(sort "$work/folders" | tr '\n' ' ')" = "Work Ünï Home " ] ||
  fail "refused names left folders: $(cat "$work/folders")"

# The companion runs: the load refuses with the window's text.
cp "$child" "$work/Kaleth.exe"
run "$(win_path "$work/Kaleth.exe")" wait 120 >/dev/null 2>&1 &
companion_pid=$!
# Wine shows a process's Windows command line as its name; the folder is this run's own.
companion_ids() {
  ps -eo pid=,args= | awk -v name="$(basename "$work")\\Kaleth.exe" \
    '$2 ~ /^[A-Z]:/ && index($2, name) {print $1}'
}
companion_runs() { [ -n "$(companion_ids)" ]; }
wait_until 30 "the stand-in companion did not start" companion_runs
cmd 1 load kaleth "Ünï Home"
err_has "Close Kaleth First"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "a refused load changed the live file"
for pid in $(companion_ids); do kill -KILL "$pid" 2>/dev/null || true; done
wait "$companion_pid" 2>/dev/null || true
companion_pid=
wait_until 30 "the stand-in companion did not end" eval '! companion_runs'

# --- Handed to a running copy ---
export DISPLAY=:$(cat "$prefix/.tdv-display")
run "$(win_path "$deploy/Dornvale.exe")" >"$work/app.log" 2>&1 &
app_pid=$!
visible() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    # The hidden application window is mapped at 1 x 1 under Wine.
    xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 1x1$' || echo "$w"
  done | head -1 || true  # the loop may get SIGPIPE once head has its line
}
has_window() { [ -n "$(visible "$1")" ]; }
wait_until 60 "no window titled Tarnwick Dornvale: $(cat "$work/app.log")" has_window '^Tarnwick Dornvale$'
wid=$(visible '^Tarnwick Dornvale$')
printf three >"$live/Kaleth.ini"
cmd 0 save kaleth Evening
out_is "Saved the profile 'Evening' of Kaleth."
[ "$(profile Evening)" = three ] || fail "the handed-over save did not write Evening"
cmd 0 load kaleth Work
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the handed-over load did not put Work in place"
grep -qx 'Item2=Evening' <<<"$(settings)" ||
  fail "the running copy did not store its list: $(settings)"
cmd 0 import "$archive" --as Handed
[ "$(profile Handed)" = two ] || fail "the handed-over import did not write Handed"
grep -qx 'Item3=Handed' <<<"$(settings)" || fail "the running copy did not list Handed: $(settings)"
# The running copy checks a command itself: a delete without its confirmation, handed straight
# to it, is refused; a confirmed delete of a profile that is not there ends with 4.
field() { printf '%d:%s' "$(printf %s "$1" | wc -c)" "$1"; }
{
  printf 'dornvale-command 2\n'
  for f in "$appdata\Tarnwick Kaleth" delete Kaleth Work "" ""; do field "$f"; done
} >"$work/forged"
run "$(win_path "$child")" hand-over "$(win_path "$work/forged")" >"$work/answer" 2>/dev/null ||
  fail "the running copy did not answer the forged delete"
grep -qa '^1:2' <(sed -n 2p "$work/answer") || fail "the forged delete was not refused: $(cat "$work/answer")"
[ -d "$live/Profiles/Kaleth/Work" ] || fail "the forged delete deleted Work"
cmd 4 delete kaleth Nope --yes
# Only the running copy knows of its Options window: a command waits for it, then gives up.
xdotool windowfocus --sync "$wid" key alt+t
xdotool key Return
wait_until 20 "no Options window" has_window '^Options$'
start=$SECONDS
cmd 5 load kaleth "Ünï Home"
((SECONDS - start >= 9)) || fail "the busy command did not wait for the Options window"
err_has "waits for an answer"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "a busy command changed the live file"
# A close request ends the program in order, its Options window with it.
run "$(win_path "$child")" close-app-window 20 >/dev/null 2>&1 || fail "no application window to close"
ended() { ! kill -0 "$app_pid" 2>/dev/null; }
wait_until 30 "the running copy did not end" ended
wait "$app_pid" || fail "the running copy ended with status $?"
app_pid=
grep -qx 'KalethGroupBox_Caption=Current Profile: Work' <<<"$(settings)" ||
  fail "the running copy's end lost the caption: $(settings)"
echo "ok: the command line under Wine through Dornvale-cli.exe, without a copy and handed to one"
