#!/usr/bin/env bash
# Ctrl+Z and Ctrl+Y in the window, the program killed (SIGKILL) at moments spread over the step,
# then started again and the opposite key pressed: the live files had 200 MB of data that only
# the history keeps, and after every round that data is still on disk, the live files are one
# whole set, the history says which, and no temporary file is left in the live folder.
# A memory-backed /tmp would hold the big files in memory; the build folder is on a disk.
[ "$(stat -f -c %T "${TMPDIR:-/tmp}")" != tmpfs ] || export TMPDIR=$PWD
# A session bus of the test's own, which ends with it.
if command -v dbus-run-session >/dev/null && [ -z "${TDV_OWN_SESSION_BUS:-}" ]; then
  export TDV_OWN_SESSION_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/support/session.bash"
source "$(dirname "$0")/support/history_kill.bash"
cleanup() {
  for pid in "$app_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
declare -A key=([undo]=ctrl+z [redo]=ctrl+y)
menu_closed() { ! second_window_up; }
# A box of the program comes up within the seconds given.
box_within() {
  local end=$((${EPOCHREALTIME/./} + $1 * 1000000))
  until second_window_up; do
    ((${EPOCHREALTIME/./} < end)) || return 1
    sleep 0.05
  done
}

prepare_history
history="$WINEPREFIX/drive_c/users/$USER/AppData/Local/Tarnwick Dornvale/Snapshots/Kaleth"
# How long each step takes in the window: from its key until the File menu opens, which the
# window does only once the step has returned, as it works through its input in order.
declare -A took
start_program
for step in undo redo; do
  xdotool windowfocus --sync "$wid"
  start=$(now_us)
  xdotool key "${key[$step]}" alt+f
  wait_until 60 "the File menu did not open after ${key[$step]}" second_window_up
  took[$step]=$(($(now_us) - start))
  live_is "${result[$step]}" || fail "an unkilled ${key[$step]} left the live files $(live_state)"
  xdotool key Escape
  wait_until 5 "the File menu did not close" menu_closed
done
exit_by_menu
check_after "an unkilled ${key[undo]} and ${key[redo]}"

declare -A kills=([undo]=0 [redo]=0)
rounds=8 step=undo
for ((round = 1; round <= rounds; round++)); do
  delay=$(kill_delay "${took[$step]}" "${kills[$step]}" $((rounds / 2)))
  kills[$step]=$((kills[$step] + 1))
  next=${opposite[$step]}
  what="round $round: ${key[$step]} killed after ${delay}s, then ${key[$next]} at the next start"
  start_program
  xdotool windowfocus --sync "$wid"
  xdotool key "${key[$step]}"
  sleep "$delay"
  kill -KILL "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  app_pid=
  u_kept || fail "$what: the killed ${key[$step]} left no file holding U's data"
  # A step cut short after its first change is taken back at the start, and the window says so
  # in a box over it, which is answered first.
  told=
  grep -qx 'armed=1' "$history/unfinished-step.txt" 2>/dev/null && told=1
  start_program
  # A record whose step had made its atomic change is only finished, silently: no box then.
  if [ -n "$told" ] && box_within 5; then
    xdotool key Return
    wait_until 5 "$what: the notice did not close" menu_closed
  fi
  xdotool windowfocus --sync "$wid"
  xdotool key "${key[$next]}"
  exit_by_menu
  check_after "$what"
  live_is "${result[$next]}" || fail "$what: the live files are $(live_state), not ${result[$next]}"
  # The killed step once more, unkilled: the entry still holds both sets whole.
  step_whole 0 "$step" "$what, then $step from the command line"
  step=$next
done
echo "ok: $rounds kills during ${key[undo]} and ${key[redo]} lost nothing" \
  "(unkilled: ${key[undo]} ${took[undo]} us, ${key[redo]} ${took[redo]} us)"
