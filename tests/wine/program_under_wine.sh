#!/usr/bin/env bash
# The deployed Windows program, end to end under Wine on a display of its own, driven with real
# X input:
#   program_under_wine.sh DEPLOY_DIR SHELL_RECORDER_EXE WINE_SESSION_SH TEST_CHILD_EXE
# The prefix has the deploy folder in Program Files and nothing else of this machine: no build
# folder on the DLL path and no drive for the Linux file system, as on a bare Windows. A stand-in
# for the browser and the mail program records what the Windows shell is asked to open.
set -euo pipefail
deploy=$(realpath "$1")
recorder=$(realpath "$2")
session=$(realpath "$3")
child=$(realpath "$4")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-wine-e2e.XXXXXX")
prefix=$work/prefix
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  # Ends every Wine process of the prefix, the display with them.
  "$session" stop "$prefix" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -window root "$PWD/wine_program_e2e-failure.png" 2>/dev/null &&
      echo "screen at failure: $PWD/wine_program_e2e-failure.png" >&2
  fi
  exit 1
}
# Runs a check again and again until it holds or the deadline (seconds) has passed.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

export USER=tester
"$session" start "$prefix" >"$work/session.log" 2>&1 || fail "no Wine session: $(cat "$work/session.log")"
export WINEPREFIX=$prefix HOME=$prefix/home WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export DISPLAY=:$(cat "$prefix/.tdv-display")
unset WAYLAND_DISPLAY WINEPATH
wine=$(command -v wine || command -v wine64)
drive_c=$prefix/drive_c
install_dir='C:\Program Files\Tarnwick\Dornvale'
mkdir -p "$drive_c/Program Files/Tarnwick/Dornvale" "$drive_c/tdv"
cp -r "$deploy"/. "$drive_c/Program Files/Tarnwick/Dornvale/"
cp "$recorder" "$drive_c/tdv/recorder.exe"
cp "$child" "$drive_c/tdv/closer.exe"
requests=$drive_c/tdv/shell-requests.txt
for scheme in http https mailto; do
  "$wine" reg add "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /t REG_SZ \
    /d '"C:\tdv\recorder.exe" "%1"' /f >/dev/null 2>&1 || fail "could not register $scheme"
done
rm "$prefix/dosdevices/z:"
"$wine" cmd /c 'if exist Z:\ (exit 1) else (exit 0)' >/dev/null 2>&1 ||
  fail "the prefix still reaches the Linux file system"

live="$drive_c/users/$USER/AppData/Roaming/Tarnwick Kaleth"
ini="$live/Dornvale.ini"
settings() { iconv -f UTF-16 -t UTF-8 "$ini" | tr -d '\r'; }
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

# The program's hidden application window is mapped at 1 x 1 under Wine; it does not count.
visible_windows() {
  local w
  for w in $(xdotool search --onlyvisible --name "$1" 2>/dev/null); do
    xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 1x1$' || echo "$w"
  done
}
# The first of them; the loop may get SIGPIPE once head has its line.
visible_window() { visible_windows "$1" | head -1 || true; }
has_window() { [ -n "$(visible_window "$1")" ]; }
no_window() { [ -z "$(visible_window "$1")" ]; }
has_ended() { ! kill -0 "$1" 2>/dev/null; }
# A menu's popup: a window other than the main one whose top lies just below the menu bar.
menu_open() {
  local w main_y
  main_y=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^Y=//p')
  for w in $(visible_windows '.*'); do
    [ "$w" = "$wid" ] && continue
    local y
    y=$(xdotool getwindowgeometry --shell "$w" | sed -n 's/^Y=//p')
    ((y > main_y && y < main_y + 40)) && return 0
  done
  return 1
}
# Opens a menu of the main window by its Alt key and picks an item by its key once it shows.
# The mouse goes out of the way first, so that no tooltip stands in for the menu.
menu() {
  xdotool mousemove 1 1
  xdotool windowfocus --sync "$wid" key "alt+$1"
  wait_until 10 menu_open || fail "the menu under Alt+$1 did not open"
  xdotool key "$2"
}
# Starts the program and sets wid and the page's corner on the screen.
start_program() {
  "$wine" "$install_dir\\Dornvale.exe" >"$work/app.log" 2>&1 &
  app_pid=$!
  wait_until 60 has_window '^Tarnwick Dornvale$' ||
    fail "no window titled Tarnwick Dornvale: $(cat "$work/app.log")"
  wid=$(visible_window '^Tarnwick Dornvale$')
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  window_x=$X window_y=$Y
  page_x=$((X + 2)) page_y=$((Y + HEIGHT - 201 + 26))
}
# Ends as the user ends it, by keyboard; the program must stop with status 0.
wait_for_end() {
  wait_until 20 has_ended "$app_pid" || fail "the program did not end after $1"
  wait "$app_pid" || fail "the program ended with status $? after $1"
  app_pid=
}
exit_by_menu() {
  menu f x
  wait_for_end "File, Exit"
}
click() { xdotool mousemove "$1" "$2" click "${3:-1}"; }
click_name_field() { click $((page_x + 8 + 173)) $((page_y + 101 + 11)); }
has_file() { [ -f "$1" ]; }
has_request() { [ -f "$requests" ] && grep -qxF "$1" "$requests"; }
# What GetWindowPlacement reports for the main window, in the settings file's form.
placement() { "$wine" 'C:\tdv\closer.exe' placement 'Tarnwick Dornvale' 2>/dev/null | tr -d '\r'; }
# The settings text (2) holds the flags and the plain placement keys as reported (1).
stored_as_reported() {
  local key
  for key in Flags MinMaxPos NormPos; do
    [ "$(grep "^$key=" <<<"$2")" = "$(grep "^$key=" <<<"$1")" ] || return 1
  done
}

# 1. The bare folder starts and shows its window; a profile is saved through it.
start_program
[ "$(xdotool getwindowname "$wid")" = "Tarnwick Dornvale" ] || fail "wrong title"
[ "$WIDTH" -eq 368 ] || fail "the window is $WIDTH pixels wide"
# A picture of the window for the documentation, when asked for.
if [ -n "${TDV_WINE_SCREENSHOT:-}" ]; then import -window "$wid" "$TDV_WINE_SCREENSHOT"; fi
click_name_field
xdotool type --delay 40 'Work'
click $((page_x + 92 + 37)) $((page_y + 132 + 12))
wait_until 10 has_file "$live/Profiles/Kaleth/Work/Kaleth.ini" ||
  fail "the profile Work was not saved: $(find "$live" -type f)"
[ "$(cat "$live/Profiles/Kaleth/Work/Kaleth.ini")" = "live settings" ] ||
  fail "the saved copy differs from the live file"

# 2. A second copy hands over to the first and ends; the first keeps running.
"$wine" "$install_dir\\Dornvale.exe" >"$work/second.log" 2>&1 &
second=$!
wait_until 30 has_ended "$second" || {
  kill "$second" 2>/dev/null
  fail "the second copy did not end"
}
wait "$second" || fail "the second copy ended with status $?"
kill -0 "$app_pid" 2>/dev/null || fail "the first copy ended when the second started"
[ "$(visible_windows '^Tarnwick Dornvale$' | wc -l)" -eq 1 ] ||
  fail "the second copy left a window"
# Under Wine with no window manager the keyboard reaches the first copy again only after a click
# into it (on the page's empty area).
click $((page_x + 300)) $((page_y + 20))

# 3. About and its links go through the Windows shell to the registered programs.
menu h a
wait_until 10 has_window '^About$' || fail "no About window"
about=$(visible_window '^About$')
eval "$(xdotool getwindowgeometry --shell "$about")"
# The picture is a JPEG: without the plugin beside the program its place stays one flat colour.
spread=$(import -window "$about" png:- |
  convert - -crop 443x253+11+8 -colorspace Gray -format '%[fx:standard_deviation]' info:)
awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "the About picture is missing (spread $spread)"
click $((X + 11 + 6 + 20)) $((Y + 274 + 57 + 6)) 1 && xdotool click 1
wait_until 20 has_request "https://tarnwick.example/software.html" ||
  fail "the software page was not handed to the shell: $(cat "$requests" 2>/dev/null)"
click $((X + 11 + 284 + 20)) $((Y + 274 + 57 + 6)) 1 && xdotool click 1
wait_until 20 has_request "mailto:help@tarnwick.example" ||
  fail "the support mail was not handed to the shell: $(cat "$requests" 2>/dev/null)"
click $((X + 192 + 32)) $((Y + 440 + 11))
wait_until 10 no_window '^About$' || fail "OK did not close the About window"

# 4. Moved elsewhere and left, the window comes back there with its list and caption.
at_place() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  [ "$X,$Y" = "$1" ]
}
xdotool windowmove "$wid" 100 80
wait_until 10 at_place 100,80 || fail "the window did not move to 100,80 but to $X,$Y"
window_x=100 window_y=80
reported=$(placement) || fail "GetWindowPlacement found no main window"
exit_by_menu
text=$(settings)
stored_as_reported "$reported" "$text" ||
  fail "the file does not hold what GetWindowPlacement reported ($reported): $text"
grep -qx 'KalethGroupBox_Caption=Current Profile: Work' <<<"$text" ||
  fail "no caption in the settings file: $text"
grep -A1 -x '\[Dornvale Options\\KalethComboBox_Items\]' <<<"$text" | grep -qx 'Item0=Work' ||
  fail "the Kaleth list is not in the settings file: $text"
# The whole frame: Wine shows the inside of the window as the X window, its borders left out.
left=$(sed -n 's/^NormPos=\([^,]*\),.*/\1/p' <<<"$text")
[ -n "$left" ] && ((left < window_x && left >= window_x - 10)) ||
  fail "the window's frame at X $window_x is not stored: $text"
printf 'changed' >"$live/Kaleth.ini"
first_x=$window_x first_y=$window_y
start_program
[ "$window_x,$window_y" = "$first_x,$first_y" ] ||
  fail "the window came back at $window_x,$window_y, not at $first_x,$first_y"
# The list offers "Work" again: picked by keyboard and loaded, it restores the live file.
click_name_field
xdotool key shift+Tab Down
click $((page_x + 8 + 37)) $((page_y + 132 + 12))
wait_until 10 grep -qx 'live settings' "$live/Kaleth.ini" ||
  fail "the restored list entry did not load the profile"

# 5. Options: a new style asks for the restart, which ends the program; the next start has it.
brightness() { import -window "$1" png:- | convert - -colorspace Gray -format '%[fx:mean]' info:; }
awk -v b="$(brightness "$wid")" 'BEGIN { exit !(b > 0.6) }' || fail "the first look is not light"
menu t Return
wait_until 10 has_window '^Options$' || fail "no Options window"
options=$(visible_window '^Options$')
for answer in Escape Escape Return; do
  xdotool windowfocus --sync "$options" key Down
  wait_until 10 has_window '^Confirm$' || fail "no restart question"
  xdotool windowfocus --sync "$(visible_window '^Confirm$')" key "$answer"
  [ "$answer" = Return ] ||
    wait_until 10 no_window '^Confirm$' || fail "the question stayed open"
done
wait_for_end "the restart answer"
grep -qx 'StyleComboBox_ItemIndex=3' <<<"$(settings)" || fail "the new style is not stored: $(settings)"
start_program
awk -v b="$(brightness "$wid")" 'BEGIN { exit !(b < 0.3) }' || fail "the restarted look is not dark"
exit_by_menu

# 6. A close request to the hidden application window alone (as taskkill sends) ends the program
# in order, while it runs and while it starts, before its main window exists.
close_app_window() { "$wine" 'C:\tdv\closer.exe' close-app-window "$1" >/dev/null 2>&1; }
start_program
xdotool windowmove "$wid" 140 90
wait_until 10 at_place 140,90 || fail "the window did not move to 140,90 but to $X,$Y"
reported=$(placement) || fail "GetWindowPlacement found no main window"
close_app_window 10 || fail "no application window to close"
wait_for_end "a close request to the application window"
stored_as_reported "$reported" "$(settings)" ||
  fail "the place was not stored on that end ($reported): $(settings)"
close_app_window 60 &
closer=$!
"$wine" "$install_dir\\Dornvale.exe" >"$work/app.log" 2>&1 &
app_pid=$!
wait "$closer" || fail "no application window to close at start-up"
wait_for_end "a close request at start-up"
text=$(settings)
grep -A1 -x '\[Dornvale Options\\KalethComboBox_Items\]' <<<"$text" | grep -qx 'Item0=Work' ||
  fail "an end at start-up lost the Kaleth list: $text"
# Nothing of it is left behind: the next copy runs and registers afresh.
start_program
exit_by_menu

# 7. At 125 %, which Windows keeps as the user's LogPixels: the file holds 120 and the window's
# device pixels; a place stored at 96 is not applied, one stored at 120 as the Windows program
# writes it is, and is written back unchanged. With no window manager Wine leaves the frame
# undrawn: the X window is the inside of the window, and the stored frame's top lies above it by
# a title bar that grows with the scale.
# How far the X window's top (given) lies below the stored frame's top.
caption_at() {
  local top
  top=$(sed -n 's/^NormPos=[^,]*,\([^,]*\),.*/\1/p' <<<"$(settings)")
  echo $(($1 - top))
}
grep -qx 'PixelsPerInch=96' <<<"$(settings)" || fail "not 96 at 100 %: $(settings)"
caption96=$(caption_at "$window_y")
at96_x=$window_x at96_y=$window_y
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f >/dev/null 2>&1 ||
  fail "could not set the display to 125 %"
start_program
[ "$window_x,$window_y" != "$at96_x,$at96_y" ] || fail "a place stored at 96 was applied at 125 %"
[ "$WIDTH" -eq 460 ] || fail "the window is $WIDTH pixels wide at 125 %"
reported=$(placement) || fail "GetWindowPlacement found no main window at 125 %"
exit_by_menu
text=$(settings)
grep -qx 'PixelsPerInch=120' <<<"$text" || fail "not the real pixels per inch at 125 %: $text"
stored_as_reported "$reported" "$text" ||
  fail "the file does not hold what GetWindowPlacement reported at 125 % ($reported): $text"
caption=$(caption_at "$window_y")
((caption > caption96)) || fail "the title bar is $caption pixels at 125 %, $caption96 at 100 %"
IFS=, read -r left top right bottom <<<"$(sed -n 's/^NormPos=//p' <<<"$reported")"
grep -qx "NormPos(1024x768)=$left,$top,$right,$bottom" <<<"$text" ||
  fail "the sized key does not hold the reported place: $text"
border=$((window_x - left))
# A place of the window's own size as the Windows program writes it at 125 %: GetWindowPlacement
# reports exactly it, and the X window lies inside it by the same border and title bar.
place=100,120,$((100 + right - left)),$((120 + bottom - top))
stored="NormPos(1024x768)=$place"
{ printf '\xff\xfe'; printf '%s\r\n' '[Dornvale Options]' 'Flags=0' 'PixelsPerInch=120' "$stored" |
  iconv -f UTF-8 -t UTF-16LE; } >"$ini"
start_program
reported=$(placement) || fail "GetWindowPlacement found no main window at 125 %"
grep -qx "NormPos=$place" <<<"$reported" ||
  fail "a place stored at 125 % ($place) came back as $reported"
((window_x - 100 == border && window_y - 120 == caption)) ||
  fail "a place stored at 125 % came back at $window_x,$window_y"
exit_by_menu
grep -qxF "$stored" <<<"$(settings)" || fail "the place at 125 % was not kept: $(settings)"
echo "ok: the bare folder ran under Wine: profile saved and restored with list, caption and place," \
  "second copy handed over, About links through the shell, Options restart, place at 125 %," \
  "close requests to the application window"
