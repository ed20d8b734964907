#!/usr/bin/env bash
# The main window under a window manager (openbox, icewm, or none): ten starts and closes, by
# File, Exit and by SIGTERM in turn, leave NormPos as the first close wrote it, each start shows
# the frame where NormPos says, and a window that the window manager moved is stored, and shown
# at the next start, where it was put. "window_place.sh PROGRAM WM".
source "$(dirname "$0")/support/session.bash"
wm=$2
wm_pid=
trap '[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; cleanup' EXIT

if [ "$wm" != none ]; then
  command -v "$wm" >/dev/null || { echo "SKIP: $wm is not installed"; exit 77; }
  # A window manager of the test's own, on the test's display, with a home of its own.
  "$wm" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wm_up() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
  wait_until 10 "$wm did not start: $(cat "$work/wm.log")" wm_up
fi

# The frame's outer rectangle on the screen, as NormPos writes it: left,top,right,bottom. The
# window manager tells the frame's sides; without one there are none. (xdotool's own window
# geometry adds the frame's sides to the inside's corner, where they are to be taken off.)
shown_frame() {
  local info x y w h l=0 r=0 t=0 b=0 e
  info=$(xwininfo -id "$wid")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  e=$(xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
  [ -n "$e" ] && IFS=, read -r l r t b <<<"$e"
  echo "$((x - l)),$((y - t)),$((x + w + r)),$((y + h + b))"
}
norm_pos() { settings | sed -n 's/^NormPos=//p'; }
# The window is up and its frame no longer moves.
settled() {
  local now
  now=$(shown_frame)
  [ "$now" = "${last_frame:-}" ] && [ "$now" = "$1" ]
  last_frame=$now
}
start_shown_at() {
  start_program
  last_frame=
  wait_until 10 "the window was not shown with its frame at $1" settled "$1"
}
close_by() {
  if [ "$1" = menu ]; then
    xdotool windowfocus --sync "$wid"
    exit_by_menu
  else
    kill -TERM "$app_pid"
    wait_until 5 "the program did not end on SIGTERM" program_ended
    wait "$app_pid" || fail "the program ended with status $? on SIGTERM"
    app_pid=
  fi
}

mkdir -p "$live"
start_program
close_by menu
first=$(norm_pos)
[ -n "$first" ] || fail "no NormPos stored: $(settings)"
for i in $(seq 10); do
  start_shown_at "$first"
  if ((i % 2)); then close_by menu; else close_by signal; fi
  [ "$(norm_pos)" = "$first" ] || fail "start $i moved NormPos from $first to $(norm_pos)"
done

# Moved by the window manager: stored, and shown again, where it was put.
start_program
xdotool windowmove --sync "$wid" 100 150
last_frame=
moved_settled() {
  local now
  now=$(shown_frame)
  [ "$now" = "${last_frame:-}" ] && [ "$now" != "$first" ]
  last_frame=$now
}
wait_until 10 "the window did not move" moved_settled
moved=$(shown_frame)
close_by signal
[ "$(norm_pos)" = "$moved" ] ||
  fail "the moved window's frame at $moved was stored as $(norm_pos)"
start_shown_at "$moved"
close_by menu
[ "$(norm_pos)" = "$moved" ] || fail "the moved place was lost: $(norm_pos)"
echo "ok ($wm): NormPos $first stayed over ten starts; a move to $moved was kept"
