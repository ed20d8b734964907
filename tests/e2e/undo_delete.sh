#!/usr/bin/env bash
# Delete Profile is undone by Ctrl+Z, and the history outlives the program: a profile saved and
# deleted in one run comes back with its list entry at Ctrl+Z, then, after a restart, a second
# Ctrl+Z undoes the Save and Ctrl+Y redoes it.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
copy="$live/Profiles/Kaleth/Work/Kaleth.ini"
listed() { settings | grep -A2 -x '\[Dornvale Options\\KalethComboBox_Items\]' | grep -qx 'Item0=Work'; }
unlisted() { ! listed; }
saved() { [ "$(cat "$copy" 2>/dev/null)" = "live settings" ]; }
gone() { [ ! -e "$live/Profiles/Kaleth/Work" ]; }

start_program
click_control name
xdotool type --delay 40 'Work'
click_control save
wait_until 10 "the profile Work was not saved" saved
wait_until 10 "Work is not in the stored list" listed

# Pick Work and delete it, answering the question with Enter (Yes).
click_control name
xdotool key shift+Tab Down
xdotool windowfocus --sync "$wid"
xdotool key alt+d
wait_until 5 "the Delete question did not open" second_window_up
xdotool key Return
wait_until 10 "the profile was not deleted" gone
wait_until 10 "Work stayed in the stored list" unlisted

xdotool windowfocus --sync "$wid"
xdotool key ctrl+z
wait_until 10 "Ctrl+Z did not bring the deleted profile back" saved
wait_until 10 "Ctrl+Z did not bring the list entry back: $(settings)" listed
exit_by_menu

# A new run: the next Ctrl+Z undoes the Save, and Ctrl+Y puts it back.
start_program
xdotool windowfocus --sync "$wid"
xdotool key ctrl+z
wait_until 10 "Ctrl+Z after the restart did not undo the Save" gone
wait_until 10 "the undone Save left its list entry" unlisted
[ "$(cat "$live/Kaleth.ini")" = "live settings" ] || fail "the live file changed"
xdotool key ctrl+y
wait_until 10 "Ctrl+Y did not redo the Save" saved
wait_until 10 "Ctrl+Y did not put the list entry back" listed
exit_by_menu
echo "ok: a deleted profile came back with Ctrl+Z, and the history outlived a restart"
