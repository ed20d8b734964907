#!/usr/bin/env bash
# The command line: each verb and its errors without a window, commands at the same time, and
# the same commands handed to a running copy, which runs them on its page (read through the
# accessibility tree where pyatspi and the bus launcher are installed) and waits for a box of its
# own to close before it gives up.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
a11y=
if [ -x "$launcher" ] && "$python" -c 'import pyatspi' 2>/dev/null &&
  command -v dbus-run-session >/dev/null; then
  a11y=1
  # A session bus of the test's own, which ends with it.
  if [ -z "${TDV_OWN_SESSION_BUS:-}" ]; then
    export TDV_OWN_SESSION_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
  fi
fi
source "$(dirname "$0")/support/session.bash"
page="$(dirname "$0")/support/atspi_page.py"
companion_pid= launcher_pid=
cleanup() {
  for pid in "$app_pid" "$companion_pid" "$launcher_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}

# cmd STATUS ARGS...: runs the program with the arguments; it must end with that status. Its
# output is left in $work/out and $work/err.
cmd() {
  local want=$1 got=0
  shift
  timeout 60 "$exe" "$@" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$want" ] || fail "Dornvale $* ended with $got, not $want: $(cat "$work/out" "$work/err")"
}
out_is() { [ "$(cat "$work/out")" = "$1" ] || fail "printed $(cat "$work/out"), not $1"; }
err_has() { grep -qF -- "$1" "$work/err" || fail "no '$1' in: $(cat "$work/err")"; }
kaleth_items() {
  settings | awk '/^\[/ { s = ($0 == "[Dornvale Options\\KalethComboBox_Items]") }
                  s && /^Item[0-9]+=/ { sub(/^Item[0-9]+=/, ""); print }' | tr '\n' ' '
}
kaleth_caption() { settings | sed -n 's/^KalethGroupBox_Caption=//p'; }
profile() { cat "$live/Profiles/Kaleth/$1/Kaleth.ini"; }

# --- No copy runs ---
cmd 0 --version
out_is "Tarnwick Dornvale 6.14.0.0"
cmd 0 /?
grep -q "list \[<companion>\]" "$work/out" || fail "the usage has no list: $(cat "$work/out")"
mkdir -p "$live"
cmd 0 list
out_is ""
[ ! -e "$ini" ] || fail "listing made a settings file"

printf one >"$live/Kaleth.ini"
# No display at all: a scheduled task.
DISPLAY= cmd 0 save KALETH Work
out_is "Saved the profile 'Work' of Kaleth."
[ "$(profile Work)" = one ] || fail "the profile Work holds $(profile Work)"
printf two >"$live/Kaleth.ini"
cmd 0 save kaleth Home
cmd 0 list
out_is "$(printf 'Kaleth\tWork\nKaleth\tHome\t*')"
cmd 0 load Kaleth Work
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "load did not put Work in place"
[ "$(kaleth_caption)" = "Current Profile: Work" ] || fail "the caption is $(kaleth_caption)"

# Errors change nothing.
cmd 4 load kaleth Nope
err_has "Kaleth has no profile 'Nope'."
cmd 2 delete kaleth Home
err_has "--yes"
[ -d "$live/Profiles/Kaleth/Home" ] || fail "delete without --yes deleted"
cmd 2 reset kaleth
[ -f "$live/Kaleth.ini" ] || fail "reset without --yes reset"
cmd 2 frob
cmd 2 load nobody Work
err_has "unknown companion 'nobody'"
cmd 2 save kaleth 'a:b'
cmd 2 load kaleth
cmd 2 list kaleth extra
[ "$(kaleth_items)" = "Work Home " ] || fail "a failed command changed the list: $(kaleth_items)"

cmd 0 delete kaleth Home --yes
[ ! -e "$live/Profiles/Kaleth/Home" ] || fail "Home is still there"
cmd 0 list kaleth --json
out_is '[{"companion": "Kaleth", "profiles": ["Work"], "current": "Work"}]'
cmd 0 undo kaleth
out_is "Undid the Delete of 'Home' (Kaleth)."
[ "$(profile Home)" = two ] || fail "undo did not bring Home back"
cmd 0 history kaleth
grep -q "Load of 'Work'" "$work/out" || fail "the history lacks the load: $(cat "$work/out")"

# Export, delete, import: the same copies come back and are listed again; undo takes the import
# away, redo brings it back. A relative name is the current folder's.
(cd "$work" && cmd 0 export kaleth Home Home.dornvale)
out_is "Exported the profile 'Home' of Kaleth with 1 file to $work/Home.dornvale."
cmd 4 export kaleth Nope "$work/nope.zip"
[ ! -e "$work/nope.zip" ] || fail "a failed export wrote an archive"
cmd 0 export --all "$work/all.zip"
out_is "Exported 2 profiles with 2 files to $work/all.zip."
cmd 2 import "$work/Home.dornvale"
err_has "The profile 'Home' of Kaleth is there already."
cmd 2 import "$work/all.zip" --as Other
err_has "holds 2 profiles"
cmd 0 delete kaleth Home --yes
(cd "$work" && cmd 0 import Home.dornvale)
out_is "Imported the profile 'Home' of Kaleth."
[ "$(profile Home)" = two ] || fail "the imported Home holds $(profile Home)"
[ "$(kaleth_items)" = "Work Home " ] || fail "the settings file lists $(kaleth_items)"
cmd 0 list kaleth
out_is "$(printf 'Kaleth\tWork\t*\nKaleth\tHome')"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the import changed the live file"
cmd 0 undo kaleth
out_is "Undid the Import of 'Home' (Kaleth)."
[ ! -e "$live/Profiles/Kaleth/Home" ] || fail "undo left the imported Home"
[ "$(kaleth_items)" = "Work " ] || fail "undo left the list as $(kaleth_items)"
cmd 0 redo kaleth
[ "$(profile Home)" = two ] || fail "redo did not bring the import back"
printf changed >"$live/Profiles/Kaleth/Home/Kaleth.ini"
cmd 0 import "$work/all.zip" --replace
[ "$(profile Home)" = two ] || fail "--replace left $(profile Home)"
# An archive that names a path is refused, naming the entry, and nothing changes.
python3 - "$work/bad.zip" "$work/Home.dornvale" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[2]) as good, zipfile.ZipFile(sys.argv[1], "w") as bad:
    bad.writestr("manifest.txt", good.read("manifest.txt"))
    bad.writestr("Kaleth/Home/../Kaleth.ini", good.read("Kaleth/Home/Kaleth.ini"))
PY
cmd 3 import "$work/bad.zip" --replace
err_has "Kaleth/Home/../Kaleth.ini"
[ "$(kaleth_items)" = "Work Home " ] || fail "a refused import changed the list: $(kaleth_items)"

# Output that never arrives is an error, not an empty list.
got=0
timeout 60 "$exe" list >/dev/full 2>"$work/err" || got=$?
[ "$got" = 3 ] || fail "list > /dev/full ended with $got"
err_has "the output could not be written"
# Export writes over a file only with --force, names the folder it was given once, and takes "-"
# for no file.
cp "$work/Home.dornvale" "$work/before"
cmd 2 export kaleth Work "$work/Home.dornvale"
err_has "is there already. Add --force to write over it."
cmp -s "$work/Home.dornvale" "$work/before" || fail "an export without --force wrote over a file"
cmd 0 export kaleth Work "$work/Home.dornvale" --force
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).getinfo("Kaleth/Work/Kaleth.ini")' \
  "$work/Home.dornvale" || fail "export --force did not write Work over the archive"
cp "$work/before" "$work/Home.dornvale"
mkdir "$work/folder"
cmd 2 export kaleth Work "$work/folder"
err_has "$work/folder is a folder"
[ "$(wc -l <"$work/err")" = 1 ] || fail "the folder was told more than once: $(cat "$work/err")"
(cd "$work" && cmd 2 export kaleth Work -)
[ ! -e "$work/-" ] || fail "export wrote a file named -"
# A missing archive file is a mistake in the command (2), a refused archive (3, above) is not.
cmd 2 import "$work/missing.dornvale"
err_has "There is no such file."
# A save with no live file to copy makes nothing.
mv "$live/Kaleth.ini" "$work/live-aside"
cmd 4 save kaleth Empty
err_has "nothing to save"
[ ! -e "$live/Profiles/Kaleth/Empty" ] || fail "a save of nothing made a profile"
mv "$work/live-aside" "$live/Kaleth.ini"
cmd 0 history kaleth --json
grep -qF '"label": "Load of '"'Work'"'", "profile": "Work"' "$work/out" ||
  fail "the history's load names no profile: $(cat "$work/out")"

# A shortcut's load of a profile that is gone says so in a box, and does nothing else.
cp "$live/Kaleth.ini" "$work/before"
"$exe" --box load kaleth Gone >"$work/out" 2>"$work/err" &
box_pid=$!
box_up() { box=$(xdotool search --onlyvisible --pid "$box_pid" 2>/dev/null | head -1) && [ -n "$box" ]; }
wait_until 20 "no box for a shortcut's missing profile: $(cat "$work/err")" box_up
[ "$(xdotool getwindowname "$box")" = "Tarnwick Dornvale" ] || fail "the box is titled $(xdotool getwindowname "$box")"
xdotool windowfocus --sync "$box" key Return
box_ended() { ! kill -0 "$box_pid" 2>/dev/null; }
wait_until 10 "the box did not close" box_ended
got=0 && wait "$box_pid" || got=$?
[ "$got" = 4 ] || fail "the shortcut's missing profile ended with $got"
err_has "Kaleth has no profile 'Gone'."
cmp -s "$live/Kaleth.ini" "$work/before" || fail "the shortcut's failed load changed the live file"

# The companion runs: load and reset refuse, as the window does.
cp /bin/sleep "$work/Kaleth.exe"
"$work/Kaleth.exe" 120 &
companion_pid=$!
cmd 1 load kaleth Home
err_has "Close Kaleth First"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "a refused load changed the live file"
kill "$companion_pid"
wait "$companion_pid" 2>/dev/null || true
companion_pid=

# Commands at the same time keep every entry.
pids=()
for i in $(seq 1 12); do
  timeout 60 "$exe" save kaleth "P$i" >/dev/null 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a save at the same time failed"; done
for i in $(seq 1 12); do
  [[ " $(kaleth_items)" == *" P$i "* ]] || fail "P$i is not listed: $(kaleth_items)"
done

# --- Handed to a running copy ---
if [ -n "$a11y" ]; then
  "$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
  launcher_pid=$!
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
fi
window_shows() { "$python" "$page" >"$work/page" 2>&1 && [ "$(cat "$work/page")" = "$1" ]; }
# page_shows WHAT EXPECTED: the running copy's page comes to read as expected.
page_shows() {
  [ -z "$a11y" ] && return 0
  local end=$((${EPOCHREALTIME/./} + 10000000))
  until window_shows "$2"; do
    ((${EPOCHREALTIME/./} < end)) || fail "the window does not show the $1: $(cat "$work/page")"
    sleep 0.1
  done
}
mkdir -p "$HOME/Desktop"
# The saves at the same time listed their profiles in the order they came.
items="$(kaleth_items | tr ' ' '\t')Evening"
start_program
click_control name
xdotool type --delay 20 Typed
printf three >"$live/Kaleth.ini"
cmd 0 save kaleth Evening
[ "$(profile Evening)" = three ] || fail "the handed-over save did not write Evening"
page_shows save \
  "$(printf 'caption=Current Profile: Evening\nname=Typed\nselected=\nitems=%s' "$items")"
cmd 0 load kaleth Work
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the handed-over load did not put Work in place"
page_shows load \
  "$(printf 'caption=Current Profile: Work\nname=Typed\nselected=Work\nitems=%s' "$items")"
# Tools, Create Shortcut for the picked profile; the desktop starts the entry as a double-click
# does, and the running copy loads the profile.
xdotool windowfocus --sync "$wid" key alt+t
wait_until 5 "the Tools menu did not open" second_window_up
xdotool key s
wait_until 5 "Create Shortcut told nothing" second_window_up
xdotool key Return
entry="$HOME/.local/share/applications/example.tarnwick.dornvale.load-kaleth-Work.desktop"
on_desktop="$HOME/Desktop/Load Kaleth profile Work.desktop"
wait_until 5 "no desktop entry in the applications menu" test -f "$entry"
[ -x "$on_desktop" ] || fail "no shortcut on the desktop: $(ls -la "$HOME/Desktop")"
grep -qx 'Name=Load Kaleth profile Work' "$on_desktop" || fail "the shortcut: $(cat "$on_desktop")"
if command -v gio >/dev/null; then
  printf changed >"$live/Kaleth.ini"
  gio launch "$on_desktop"
  wait_until 10 "the shortcut did not load Work" grep -qx one "$live/Kaleth.ini"
fi
[ "$(kaleth_caption)" = "Current Profile: Work" ] || fail "the caption is $(kaleth_caption)"

cmd 0 delete kaleth Evening --yes
[ ! -e "$live/Profiles/Kaleth/Evening" ] || fail "the handed-over delete left Evening"
[[ "$(kaleth_items)" != *Evening* ]] || fail "the file still lists Evening"
page_shows delete \
  "$(printf 'caption=Current Profile: Work\nname=Typed\nselected=\nitems=%s' "${items%	Evening}")"
cmd 0 list kaleth
grep -qxF "$(printf 'Kaleth\tWork\t*')" "$work/out" || fail "list after hand-over: $(cat "$work/out")"
cmd 4 load kaleth Evening

# While the window asks its own question, a command waits for it, then gives up unchanged.
click_control reset
wait_until 5 "Reset Config asked nothing" second_window_up
start=${EPOCHREALTIME/./}
cmd 5 load kaleth Home
(((${EPOCHREALTIME/./} - start) >= 9500000)) || fail "the busy command did not wait"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "a busy command changed the live file"
xdotool key Escape
wait_until 5 "the question did not go" eval '! second_window_up'

# A command on another prefix is not the running copy's. Where that prefix has no live folder
# yet, the save has nothing to copy: it changes nothing, and says why.
other="$work/other/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
WINEPREFIX=$work/other cmd 4 save kaleth Elsewhere
err_has "nothing to save"
[ ! -e "$other/Profiles" ] || fail "a save of nothing made a profile"
mkdir -p "$other"
printf other >"$other/Kaleth.ini"
WINEPREFIX=$work/other cmd 0 save kaleth Elsewhere
[ -d "$other/Profiles/Kaleth/Elsewhere" ] || fail "the command for another prefix did not run there"
[[ "$(kaleth_items)" != *Elsewhere* ]] || fail "the running copy took another prefix's command"
# The same prefix named on the command line.
cmd 0 --wine-prefix "$work/other" list kaleth
out_is "$(printf 'Kaleth\tElsewhere\t*')"
cmd 2 --wine-prefix "$work/nowhere" list
err_has "is not a folder"

# An import handed over is the running copy's operation, undone there too.
cmd 0 import "$work/Home.dornvale" --as Handed
[ "$(profile Handed)" = two ] || fail "the handed-over import did not write Handed"
[[ "$(kaleth_items)" == *Handed* ]] || fail "the running copy did not list Handed"
cmd 0 undo kaleth
out_is "Undid the Import of 'Handed' (Kaleth)."
[ ! -e "$live/Profiles/Kaleth/Handed" ] || fail "the handed-over undo left Handed"

listed=$(kaleth_items)
click_control name  # the window takes the keys, also after its box went
exit_by_menu
[ "$(kaleth_items)" = "$listed" ] || fail "the close changed the list: $(kaleth_items)"
echo "ok: every verb without a window and handed to a running copy${a11y:+, its page read back}"
