# Shared by the end-to-end scripts: a throwaway Wine prefix and home, a virtual display of the
# script's own, the program started on it, and File, Exit. Sourced with the program as $1.
set -euo pipefail
# The program looks at the machine's process list before it saves or loads; the script runs again
# with a process list of its own, so that other test runs' companion-named processes stay out.
if [ -z "${TDV_OWN_PROCESS_LIST:-}" ]; then
  export TDV_OWN_PROCESS_LIST=1
  exec sh "$(dirname "$0")/../support/own_process_list.sh" bash "$0" "$@"
fi
exe=$(realpath "$1")
test_name=$(basename "$0" .sh)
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
    import -window root "$PWD/$test_name-failure.png" 2>/dev/null &&
      echo "screen at failure: $PWD/$test_name-failure.png" >&2
  fi
  exit 1
}

export WINEPREFIX=$work/prefix USER=tester HOME=$work/home XDG_RUNTIME_DIR=$work/run
unset WAYLAND_DISPLAY
# Without a session bus, a started program gets one from dbus-launch where dbus-x11 is installed,
# and that bus outlives the test; a test that runs on a bus of its own keeps it.
[ -n "${TDV_OWN_SESSION_BUS:-}" ] || export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
live="$WINEPREFIX/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
ini="$live/Dornvale.ini"

# Xvfb picks a free display and writes its number to the descriptor. It must not reset when its
# last client leaves: a window or xdotool that connects during the reset is refused ("Can't open
# display"), which a busy machine hits between the script's steps.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
# Runs the command until it succeeds; once the deadline (seconds) has passed the test fails with
# the description. The X server hands input to the program in order, so a script waits only for
# what the program itself does: a window, a file, its end.
wait_until() {
  local seconds=$1 what=$2
  shift 2
  local end=$((${EPOCHREALTIME/./} + seconds * 1000000))
  until "$@"; do
    ((${EPOCHREALTIME/./} < end)) || fail "$what"
    sleep 0.05
  done
}
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
# A menu or box of the program is up beside its main window.
second_window_up() {
  [ "$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | wc -l)" -ge 2 ]
}

wait_until 10 "Xvfb did not start: $(cat "$work/xvfb.log")" test -s "$work/display"
export DISPLAY=:$(head -1 "$work/display")

# Starts the program and sets wid to its main window.
start_program() {
  "$exe" >"$work/app.log" 2>&1 &
  app_pid=$!
  wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' | head -1) ||
    fail "no window titled Tarnwick Dornvale: $(cat "$work/app.log")"
}

# File, Exit from the keyboard must end the program with status 0.
exit_by_menu() {
  xdotool key alt+f
  wait_until 5 "the File menu did not open" second_window_up
  xdotool key x
  wait_until 5 "the program did not end after File, Exit" program_ended
  wait "$app_pid" || fail "the program ended with status $?"
  app_pid=
}

# Reaches a control of the Kaleth page as a keyboard user does, by its Alt key: the name field
# (Alt+N, its label's key), Save Profile (Alt+S), Load Profile (Alt+L) or Reset Config (Alt+R).
# The window is given the X input focus first, as a click on it would. No place on the screen is
# computed.
click_control() {
  local key
  case $1 in
    name) key=alt+n ;;
    save) key=alt+s ;;
    load) key=alt+l ;;
    reset) key=alt+r ;;
    *) fail "no control $1" ;;
  esac
  xdotool windowfocus --sync "$wid"
  xdotool key "$key"
}

settings() { iconv -f UTF-16 -t UTF-8 "$ini" | tr -d '\r'; }
