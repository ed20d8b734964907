#!/usr/bin/env bash
# The program is killed (SIGKILL, no chance to save anything) right after a Save Profile on the
# Kaleth page. The next start still lists the profile: the list went to the settings file as the
# Save changed it, not only at the close that never came.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

start_program
listed() {
  settings | grep -A2 -x '\[Dornvale Options\\KalethComboBox_Items\]' | tr '\n' ' ' |
    grep -q '^\[Dornvale Options\\KalethComboBox_Items\] Item0=Work Count=1 '
}

# The settings file is written when the window has been shown and restored: it is ready.
wait_until 10 "no settings file was written at the first show" test -s "$ini"
click_control name
xdotool type --delay 40 'Work'
click_control save
wait_until 10 "the running program wrote no entry to the settings file: $(settings)" listed
kill -KILL "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=
[ -f "$live/Profiles/Kaleth/Work/Kaleth.ini" ] || fail "the profile Work was not saved"

# The next run shows the entry: it writes the list from its window at File, Exit.
start_program
click_control name  # the window takes the keys
exit_by_menu
listed || fail "the entry was not in the list at the next start: $(settings)"
grep -qx 'KalethGroupBox_Caption=Current Profile: Work' <<<"$(settings)" ||
  fail "the caption did not survive the kill: $(settings)"
echo "ok: the profile saved just before the kill is listed at the next start"
