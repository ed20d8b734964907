#!/usr/bin/env bash
# A change of the caption alone is in the settings file at once: the program is killed (SIGKILL)
# within a second of a Reset Config after a Save, and the next start shows no "Current Profile".
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
caption() { settings | grep -x 'KalethGroupBox_Caption=.*' || true; }

start_program
wait_until 10 "no settings file was written at the first show" test -s "$ini"
click_control name
xdotool type --delay 40 'Work'
click_control save
wait_until 10 "the caption of the Save is not in the file: $(settings)" \
  eval '[ "$(caption)" = "KalethGroupBox_Caption=Current Profile: Work" ]'

click_control reset
wait_until 5 "Reset Config asked nothing" second_window_up
xdotool key Return
wait_until 10 "Reset Config did not delete the live file" eval '! test -e "$live/Kaleth.ini"'
wait_until 1 "the caption of the Reset was not in the file within a second: $(caption)" \
  eval '[ "$(caption)" = "KalethGroupBox_Caption=" ]'
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# The next run restores the empty caption and writes it back from its window at File, Exit.
start_program
click_control name  # the window takes the keys
exit_by_menu
[ "$(caption)" = "KalethGroupBox_Caption=" ] ||
  fail "the next start showed a stale caption: $(caption)"
echo "ok: the caption a Reset cleared stayed clear after the kill"
