#!/usr/bin/env bash
# A profile saved through the window, then the program is told to end from outside, as a logout
# without a session manager or `kill` does: it must end as after File, Exit, with the list and
# the caption in the settings file, and the next start must show the window again.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

start_program
click_control name
xdotool type --delay 40 'Night'
click_control save
wait_until 10 "the profile Night was not saved" test -f "$live/Profiles/Kaleth/Night/Kaleth.ini"

kill -TERM "$app_pid"
wait_until 5 "the program did not end on SIGTERM" program_ended
wait "$app_pid" || fail "the program ended with status $? on SIGTERM"
app_pid=
text=$(settings)
grep -qx 'KalethGroupBox_Caption=Current Profile: Night' <<<"$text" ||
  fail "no caption in the settings file: $text"
grep -A2 -x '\[Dornvale Options\\KalethComboBox_Items\]' <<<"$text" | tr '\n' ' ' |
  grep -q '^\[Dornvale Options\\KalethComboBox_Items\] Item0=Night Count=1 ' ||
  fail "the Kaleth list is not in the settings file: $text"

# The copy withdrew from the guard's record: a new start is the first again.
start_program
# Without a window manager the keyboard goes where the pointer clicked last.
click_control name
exit_by_menu
echo "ok: SIGTERM ended the program as File, Exit does, with the list and caption stored"
