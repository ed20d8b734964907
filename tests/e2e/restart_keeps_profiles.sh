#!/usr/bin/env bash
# Two runs of the program on its own Xvfb with a throwaway Wine prefix. The first saves a Kaleth
# profile and leaves through File, Exit; the settings file then holds the list and the caption.
# The second run starts from that file: its Kaleth list offers the profile, which loads, and its
# own File, Exit writes the list and the caption again from what the window held.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

# Starts the program and notes where its window is.
start() {
  start_program
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  window_x=$X window_y=$Y
}
loaded() { [ "$(cat "$live/Kaleth.ini")" = "live settings" ]; }
click_name_field() { click_control name; }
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
click_control save
wait_until 10 "the profile Work was not saved" test -f "$live/Profiles/Kaleth/Work/Kaleth.ini"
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
click_control load
wait_until 10 "the restored list entry did not load the profile" loaded
exit_by_menu
expect_stored "after the second run"
echo "ok: the Kaleth list and caption came back at the restart and were stored again"
