#!/usr/bin/env bash
# The settings file and a live file are named pipes, which used to stop the program before its
# window came up and to freeze the window on Save. Now the window comes up and says that the
# settings file cannot be used, Save Profile copies what it can and says which file it could not
# read, Load writes through a live file that is a link and leaves the pipe, File, Exit ends the
# program, and neither pipe is replaced by a file.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
mkfifo "$ini" "$live/Kaleth.ini"
printf 'mru' >"$live/KalethMRU.cfg"

# The notice carries the program's title too: it is the visible window of that name that is not
# the main one.
notice() { xdotool search --onlyvisible --name '^Tarnwick Dornvale$' | grep -vx "$wid" | head -1; }
notice_up() { [ -n "$(notice)" ]; }
notice_gone() { ! notice_up; }
# Answers the notice that must come up, with a picture of it when pictures are asked for.
answer_notice() {
  wait_until 10 "$1" notice_up
  box=$(notice)
  if [ -n "${TDV_E2E_SHOTS:-}" ]; then import -window "$box" "$TDV_E2E_SHOTS/$2.png"; fi
  xdotool windowfocus --sync "$box"
  xdotool key Return
  wait_until 5 "the notice stayed after Return" notice_gone
}

start_program
# Once the window is up, the settings file is named as one that cannot be used.
answer_notice "no notice about the settings pipe" special_files_settings_notice
click_control name
xdotool type --delay 40 'Work'
click_control save
answer_notice "no notice about the pipe (the window may be waiting on it)" special_files_notice

[ "$(cat "$live/Profiles/Kaleth/Work/KalethMRU.cfg")" = mru ] || fail "the other live files were not saved"
[ -e "$live/Profiles/Kaleth/Work/Kaleth.ini" ] && fail "something was saved for the pipe"

# A dotfile manager's link as a live file: Load writes through it. The profile has no copy for
# the pipe, which Load would delete: it says so and leaves the pipe.
mkdir -p "$HOME/dotfiles"
printf 'dotfile' >"$HOME/dotfiles/KalethMRU.cfg"
rm "$live/KalethMRU.cfg"
ln -s "$HOME/dotfiles/KalethMRU.cfg" "$live/KalethMRU.cfg"
xdotool windowfocus --sync "$wid"
click_control name
xdotool key shift+Tab Down
click_control load
wait_until 10 "no notice about the pipe at Load" notice_up
box=$(notice)
xdotool windowfocus --sync "$box"
xdotool key Return
wait_until 5 "the notice stayed after Return" notice_gone
[ -L "$live/KalethMRU.cfg" ] || fail "Load replaced the link by a file"
[ "$(cat "$HOME/dotfiles/KalethMRU.cfg")" = mru ] || fail "Load did not write through the link"

xdotool windowfocus --sync "$wid"
exit_by_menu
[ -p "$ini" ] || fail "the settings pipe was replaced"
[ -p "$live/Kaleth.ini" ] || fail "the live pipe was replaced"
echo "ok: pipes as settings file and live file, a link as a live file: notices, File, Exit"
