#!/usr/bin/env bash
# Starts the program on its own Xvfb with a throwaway Wine prefix, types a profile name, presses
# Save Profile by its Alt key, checks the profile folder, and leaves through File, Exit.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

start_program
[ "$(xdotool getwindowname "$wid")" = "Tarnwick Dornvale" ] || fail "wrong title"

eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 368 ] || fail "window is $WIDTH pixels wide"
click_control name
xdotool type --delay 40 'Evening?Work'
click_control save

saved="$live/Profiles/Kaleth/EveningWork/Kaleth.ini"
wait_until 10 "no profile folder EveningWork was written: $(ls -R "$live")" test -f "$saved"
[ "$(cat "$saved")" = "live settings" ] || fail "the saved copy differs from the live file"

exit_by_menu
echo "ok: profile saved through the window, program ended by File, Exit"
