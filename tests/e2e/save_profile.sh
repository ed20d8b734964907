#!/usr/bin/env bash
# Starts the program on its own Xvfb with a throwaway Wine prefix, types a profile name, clicks
# Save Profile with the mouse, checks the profile folder, and leaves through File, Exit.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

start_program
[ "$(xdotool getwindowname "$wid")" = "Tarnwick Dornvale" ] || fail "wrong title"

# There is no window manager, so the window's place is its client area. The page control
# (368 x 201) fills the bottom of the window; the page starts below its tab row.
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 368 ] || fail "window is $WIDTH pixels wide"
page_x=$((X + 2)) page_y=$((Y + HEIGHT - 201 + 26))
xdotool mousemove $((page_x + 8 + 173)) $((page_y + 101 + 11)) click 1
xdotool type --delay 40 'Evening?Work'
xdotool mousemove $((page_x + 92 + 37)) $((page_y + 132 + 12)) click 1

saved="$live/Profiles/Kaleth/EveningWork/Kaleth.ini"
wait_until 10 "no profile folder EveningWork was written: $(ls -R "$live")" test -f "$saved"
[ "$(cat "$saved")" = "live settings" ] || fail "the saved copy differs from the live file"

exit_by_menu
echo "ok: profile saved through the window, program ended by File, Exit"
