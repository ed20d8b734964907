#!/usr/bin/env bash
# Undo and Redo of the Windows program under Wine, killed (SIGKILL to its Wine process) at moments
# spread over a whole unkilled run, each followed by the opposite command and the step again:
# Kaleth's live files had 64 MB that only the history keeps, and after every round that data is
# still on disk, the live files are one whole set, the history says which, and no temporary file
# is left in the live folder, as tests/e2e/killed_undo_redo.sh checks for the Linux program.
#   killed_undo_redo_under_wine.sh DEPLOY_DIR WINE_SESSION_SH PREFIX
set -euo pipefail
deploy=$(realpath "$1")
session=$(realpath "$2")
prefix=$(realpath "$3")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-wine-kill.XXXXXX")
step_pid= live= snapshots=
cleanup() {
  [ -n "$step_pid" ] && kill -KILL "$step_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -z "$live" ] || rm -rf "$live"
  [ -z "$snapshots" ] || rm -rf "$snapshots"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() { timeout 90 "$session" run "$prefix" "$@"; }
win_path() { echo "Z:${1//\//\\}"; }
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
# The commands run as a scheduled task would, without a display.
export WINEPREFIX=$prefix HOME=$prefix/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
unix_folder() {
  local folder
  folder=$(run cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')
  timeout 60 "$wine" winepath -u "$folder" 2>/dev/null | tr -d '\r'
}
roaming=$(unix_folder APPDATA)
local_data=$(unix_folder LOCALAPPDATA)
[ -d "$roaming" ] && [ -d "$local_data" ] || fail "no application data folders: $roaming, $local_data"
live="$roaming/Tarnwick Kaleth"
snapshots="$local_data/Tarnwick Dornvale/Snapshots/Kaleth"
# What other tests left in the session's prefix is no part of this test's history.
rm -rf "$live" "$snapshots"
program=("$session" run "$prefix" "$(win_path "$deploy/Dornvale-cli.exe")")
u_megabytes=64
source "$(dirname "$0")/../e2e/support/history_kill.bash"

# The killed step is the program itself, started by Wine's loader, which becomes the program's
# Windows process: its process is the one that the kill ends.
start_step() {
  "$wine" "$(win_path "$deploy/Dornvale.exe")" "$1" kaleth </dev/null >/dev/null 2>&1 &
  step_pid=$!
}

prepare_history
# How long the program takes for each step when nothing stops it, started as the killed steps
# are: the shorter of two runs.
declare -A took=([undo]=999999999 [redo]=999999999)
for step in undo redo undo redo; do
  start=$(now_us)
  start_step "$step"
  status=0 && wait "$step_pid" || status=$?
  step_pid=
  spent=$(($(now_us) - start))
  ((status == 0)) || fail "an unkilled $step ended with $status"
  check_after "an unkilled $step"
  live_is "${result[$step]}" || fail "an unkilled $step left the live files $(live_state)"
  ((spent > took[$step])) || took[$step]=$spent
done

declare -A kills=([undo]=0 [redo]=0)
rounds=24 stopped=0 in_step=0 step=undo
for ((round = 1; round <= rounds; round++)); do
  delay=$(kill_delay "${took[$step]}" "${kills[$step]}" $((rounds / 2)))
  kills[$step]=$((kills[$step] + 1))
  start_step "$step"
  sleep "$delay"
  # Before the loader has become the program there is nothing of the step to stop.
  running=0
  tr '\0' ' ' 2>/dev/null <"/proc/$step_pid/cmdline" | grep -q 'Dornvale\.exe' && running=1
  kill -KILL "$step_pid" 2>/dev/null || true
  status=0 && wait "$step_pid" 2>/dev/null || status=$?
  step_pid=
  ((status != 137 || !running)) || stopped=$((stopped + 1))
  # The step's record is there from before its first change until its end.
  [ ! -e "$snapshots/unfinished-step.txt" ] || in_step=$((in_step + 1))
  what="round $round: $step killed after ${delay}s (status $status), then ${opposite[$step]}"
  u_kept || fail "$what: the killed $step left no file holding U's data"
  step_whole 0 4 "${opposite[$step]}" "$what"
  step_whole 0 "$step" "$what, then $step"
  step=${opposite[$step]}
done
# The kills must have hit running steps, some of them while they changed files, or the rounds
# proved nothing.
((stopped * 3 >= rounds && in_step > 0)) ||
  fail "only $stopped of $rounds kills stopped a running step, $in_step of them within it" \
    "(unkilled: undo ${took[undo]} us, redo ${took[redo]} us)"
echo "ok: $stopped of $rounds Undos and Redos of the Windows program killed while running lost" \
  "nothing, $in_step of them within the step (unkilled: undo ${took[undo]} us, redo ${took[redo]} us)"
