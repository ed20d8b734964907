#!/usr/bin/env bash
# Undo and Redo from the command line, killed (SIGKILL) at moments spread over a whole unkilled
# run, each followed by the opposite command: the live files had 200 MB of data that only the
# history keeps, and after every round that data is still on disk, the live files are one whole
# set, the history says which, no temporary file is left in the live folder, and the killed
# step, run again, still puts the other whole set in place.
# A memory-backed /tmp would hold the big files in memory; the build folder is on a disk.
[ "$(stat -f -c %T "${TMPDIR:-/tmp}")" != tmpfs ] || export TMPDIR=$PWD
source "$(dirname "$0")/support/session.bash"
source "$(dirname "$0")/support/history_kill.bash"
# The commands run as a scheduled task would, without a display.
unset DISPLAY
step_pid=
cleanup() {
  for pid in "$step_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
prepare_history
# How long each step takes when nothing stops it: the shorter of two runs.
declare -A took=([undo]=999999999 [redo]=999999999)
for step in undo redo undo redo; do
  start=$(now_us)
  step_whole 0 "$step" "an unkilled $step"
  spent=$(($(now_us) - start))
  ((spent > took[$step])) || took[$step]=$spent
done

declare -A kills=([undo]=0 [redo]=0)
rounds=24 stopped=0 step=undo
for ((round = 1; round <= rounds; round++)); do
  delay=$(kill_delay "${took[$step]}" "${kills[$step]}" $((rounds / 2)))
  kills[$step]=$((kills[$step] + 1))
  "$exe" "$step" kaleth >/dev/null 2>&1 &
  step_pid=$!
  sleep "$delay"
  kill -KILL "$step_pid" 2>/dev/null || true
  status=0 && wait "$step_pid" 2>/dev/null || status=$?
  step_pid=
  ((status != 137)) || stopped=$((stopped + 1))
  what="round $round: $step killed after ${delay}s (status $status), then ${opposite[$step]}"
  u_kept || fail "$what: the killed $step left no file holding U's data"
  # The next command finds the killed step finished or rolled back, and then has its own work
  # or nothing left to do: either way the entry stands as before the killed step.
  step_whole 0 4 "${opposite[$step]}" "$what"
  # The killed step once more, unkilled: the entry still holds both sets whole.
  step_whole 0 "$step" "$what, then $step"
  step=${opposite[$step]}
done
# The kills must have hit running steps, or the rounds proved nothing.
((stopped * 3 >= rounds)) ||
  fail "only $stopped of $rounds kills stopped a running step" \
    "(unkilled: undo ${took[undo]} us, redo ${took[redo]} us)"
echo "ok: $stopped of $rounds Undos and Redos killed while running lost nothing" \
  "(unkilled: undo ${took[undo]} us, redo ${took[redo]} us)"
