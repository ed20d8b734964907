#!/usr/bin/env bash
# Saves a profile as a screen reader user does: the controls are found in the accessibility tree
# (AT-SPI) by their names, the name is typed and Save Profile pressed through it, the outcome is
# read from the notification the program shows, and the program is left through File, Exit.
# Nothing is clicked by screen coordinates. Needs the AT-SPI bus and pyatspi; without them the
# test is skipped.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
if ! [ -x "$launcher" ] || ! "$python" -c 'import pyatspi' 2>/dev/null ||
  ! command -v dbus-run-session >/dev/null; then
  echo "skipped: the AT-SPI bus launcher, dbus-run-session or pyatspi is missing"
  exit 77
fi
# A session bus of the test's own, which ends with it.
if [ -z "${TDV_OWN_SESSION_BUS:-}" ]; then
  export TDV_OWN_SESSION_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/support/session.bash"
drive="$(dirname "$0")/support/atspi_drive.py"

"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
launcher_pid=$!
trap 'kill "$launcher_pid" 2>/dev/null || true; cleanup' EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0

mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
start_program

"$python" "$drive" save Evening || fail "saving through the accessibility tree failed"
saved="$live/Profiles/Kaleth/Evening/Kaleth.ini"
wait_until 10 "no profile folder Evening was written: $(ls -R "$live")" test -f "$saved"
[ "$(cat "$saved")" = "live settings" ] || fail "the saved copy differs from the live file"

"$python" "$drive" exit || fail "File, Exit through the accessibility tree failed"
wait_until 10 "the program did not end after File, Exit" program_ended
wait "$app_pid" || fail "the program ended with status $?"
app_pid=
echo "ok: a profile saved and the program left by the names a screen reader reads"
