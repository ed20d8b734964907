#!/usr/bin/env bash
# Presses Space four times from Load Profile, as a keyboard user who holds on to one key does.
# The first press loads the profile picked; the focus then rests where Space runs no operation,
# so the profile is neither saved over nor deleted, and no question is asked.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
saved="$live/Profiles/Kaleth/Work/Kaleth.ini"

start_program
click_control name
xdotool type --delay 40 'Work'
click_control save
wait_until 10 "the profile Work was not saved" test -f "$saved"
printf 'changed' >"$live/Kaleth.ini"

# The profile list by its label's Alt key, its first entry picked, then Tab past the name field
# onto Load Profile.
xdotool windowfocus --sync "$wid"
xdotool key alt+p Down Tab Tab
xdotool key --delay 100 space space space space
# Whatever the presses left open (the list's drop-down) closes; the run ends through the menu,
# so every key above was handled before the files are looked at. A box that closed took the X
# input focus with it; there is no window manager to hand it back.
xdotool key Escape
xdotool windowfocus --sync "$wid"
exit_by_menu

[ "$(cat "$live/Kaleth.ini")" = "live settings" ] || fail "the first Space did not load Work"
[ -f "$saved" ] || fail "the profile Work was deleted: $(ls -R "$live")"
[ "$(cat "$saved")" = "live settings" ] || fail "the profile Work was saved over"
grep -A1 -x '\[Dornvale Options\\KalethComboBox_Items\]' <<<"$(settings)" | grep -qx 'Item0=Work' ||
  fail "Work left the list: $(settings)"
echo "ok: four Spaces from Load Profile loaded the profile once and deleted nothing"
