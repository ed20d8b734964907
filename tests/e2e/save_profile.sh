#!/usr/bin/env bash
# Starts the program on its own Xvfb with a throwaway Wine prefix, types a profile name, clicks
# Save Profile with the mouse, checks the profile folder, and leaves through File, Exit.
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
# On failure the screen is kept beside the test's working folder for a look.
fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ] && command -v import >/dev/null; then
    import -window root "$PWD/save_profile-failure.png" 2>/dev/null &&
      echo "screen at failure: $PWD/save_profile-failure.png" >&2
  fi
  exit 1
}

export WINEPREFIX=$work/prefix USER=tester HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
live="$WINEPREFIX/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

# Xvfb picks a free display and writes its number to the descriptor.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")

"$exe" >"$work/app.log" 2>&1 &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' | head -1) ||
  fail "no window titled Tarnwick Dornvale: $(cat "$work/app.log")"
[ "$(xdotool getwindowname "$wid")" = "Tarnwick Dornvale" ] || fail "wrong title"

# There is no window manager, so the window's place is its client area. The page control
# (368 x 201) fills the bottom of the window; the page starts below its tab row.
eval "$(xdotool getwindowgeometry --shell "$wid")"
[ "$WIDTH" -eq 368 ] || fail "window is $WIDTH pixels wide"
page_x=$((X + 2)) page_y=$((Y + HEIGHT - 201 + 26))
xdotool mousemove $((page_x + 8 + 173)) $((page_y + 101 + 11)) click 1
sleep 0.3
xdotool type --delay 40 'Evening?Work'
sleep 0.3
xdotool mousemove $((page_x + 92 + 37)) $((page_y + 132 + 12)) click 1

saved="$live/Profiles/Kaleth/EveningWork/Kaleth.ini"
for _ in $(seq 100); do [ -f "$saved" ] && break; sleep 0.1; done
[ -f "$saved" ] || { ls -R "$live" >&2; fail "no profile folder EveningWork was written"; }
[ "$(cat "$saved")" = "live settings" ] || fail "the saved copy differs from the live file"

# File, Exit from the keyboard ends the program.
xdotool key alt+f
sleep 0.3
xdotool key x
for _ in $(seq 50); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app_pid" 2>/dev/null && fail "the program did not end after File, Exit"
wait "$app_pid" || fail "the program ended with status $?"
app_pid=
echo "ok: profile saved through the window, program ended by File, Exit"
