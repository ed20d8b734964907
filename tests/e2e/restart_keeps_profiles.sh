#!/usr/bin/env bash
# Two runs of the program on its own Xvfb with a throwaway Wine prefix. The first saves a Kaleth
# profile and leaves through File, Exit; the settings file then holds the list and the caption.
# The second run starts from that file: its Kaleth list offers the profile, which loads, and its
# own File, Exit writes the list and the caption again from what the window held.
set -euo pipefail
exe=$(realpath "$1")
work=$(mktemp -d)
xvfb_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -window root "$PWD/restart_keeps_profiles-failure.png" 2>/dev/null &&
      echo "screen at failure: $PWD/restart_keeps_profiles-failure.png" >&2
  fi
  exit 1
}

export WINEPREFIX=$work/prefix USER=tester HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
live="$WINEPREFIX/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
ini="$live/Dornvale.ini"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")

# Starts the program and sets page_x, page_y to the Kaleth page's corner on the screen.
start() {
  "$exe" >"$work/app.log" 2>&1 &
  app_pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' | head -1) ||
    fail "no window titled Tarnwick Dornvale: $(cat "$work/app.log")"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  window_x=$X window_y=$Y
  page_x=$((X + 2)) page_y=$((Y + HEIGHT - 201 + 26))
}
click() { xdotool mousemove "$1" "$2" click 1 && sleep 0.3; }
click_name_field() { click $((page_x + 8 + 173)) $((page_y + 101 + 11)); }
exit_by_menu() {
  xdotool key alt+f
  sleep 0.3
  xdotool key x
  for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after File, Exit"
  wait "$app_pid" || fail "the program ended with status $?"
  app_pid=
}
settings() { iconv -f UTF-16 -t UTF-8 "$ini" | tr -d '\r'; }
expect_stored() {
  local text
  text=$(settings)
  grep -qx 'KalethGroupBox_Caption=Current Profile: Work' <<<"$text" ||
    fail "$1: no caption in the settings file: $text"
  grep -A2 -x '\[Dornvale Options\\KalethComboBox_Items\]' <<<"$text" | tr '\n' ' ' |
    grep -q '^\[Dornvale Options\\KalethComboBox_Items\] Item0=Work Count=1 ' ||
    fail "$1: the Kaleth list is not in the settings file: $text"
}

# First run: no settings file yet; save the profile "Work".
start
[ "$(head -c 2 "$ini" | od -An -tx1 | tr -d ' ')" = "fffe" ] || fail "no settings file at start"
click_name_field
xdotool type --delay 40 'Work'
sleep 0.3
click $((page_x + 92 + 37)) $((page_y + 132 + 12))
[ -f "$live/Profiles/Kaleth/Work/Kaleth.ini" ] || fail "the profile Work was not saved"
exit_by_menu
expect_stored "after the first run"
grep -qx "NormPos=$window_x,$window_y,.*" <<<"$(settings)" ||
  fail "the window's place is not stored: $(settings)"

# Second run: the list offers "Work" although nothing is picked; picking it by keyboard and
# loading it puts the profile's copy back in place of the changed live file.
printf 'changed' >"$live/Kaleth.ini"
start
click_name_field
xdotool key shift+Tab Down
sleep 0.3
click $((page_x + 8 + 37)) $((page_y + 132 + 12))
[ "$(cat "$live/Kaleth.ini")" = "live settings" ] ||
  fail "the restored list entry did not load the profile"
exit_by_menu
expect_stored "after the second run"
echo "ok: the Kaleth list and caption came back at the restart and were stored again"
