#!/usr/bin/env bash
# What the screen reader Orca says while a profile is saved and deleted by the keyboard alone:
# the result of Save Profile and the text of the Delete question must be spoken. Orca runs with no
# voice and its utterances are read from its speech log. Without Orca, the AT-SPI bus or
# dbus-run-session the test is skipped.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
if ! [ -x /usr/bin/orca ] || ! [ -x "$launcher" ] || ! command -v dbus-run-session >/dev/null ||
  ! "$python" -c 'import importlib.util as u, sys; sys.exit(u.find_spec("orca") is None)'; then
  echo "skipped: the screen reader Orca, the AT-SPI bus launcher or dbus-run-session is missing"
  exit 77
fi
if [ -z "${TDV_OWN_SESSION_BUS:-}" ]; then
  export TDV_OWN_SESSION_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
source "$(dirname "$0")/support/session.bash"
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache

"$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
launcher_pid=$!
orca_pid=
# Everything is ended and waited for before the working folder goes, as Orca and the program
# still write into it while they end.
end_all() {
  local pid
  for pid in $app_pid $orca_pid $launcher_pid; do
    { kill "$pid" && wait "$pid"; } 2>/dev/null || true
  done
  app_pid=
  cleanup
}
trap end_all EXIT
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
speech=$work/speech.log
: >"$speech"
"$python" "$(dirname "$0")/support/orca_speech.py" "$speech" -u "$work/orca" --replace \
  >"$work/orca.log" 2>&1 &
orca_pid=$!
# Whether Orca said the text since the last key: each key looks only at what came after it.
mark=0
said() { tail -n "+$((mark + 1))" "$speech" | grep -qF -- "SPEECH OUTPUT: '$1"; }
heard() { tail -n "+$((mark + 1))" "$speech" | sed -n "s/^SPEECH OUTPUT: //p"; }
wait_until 20 "Orca did not start: $(cat "$work/orca.log" 2>/dev/null)" said "Screen reader on."

mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
start_program
# Orca reads the window once it has the focus, the tab bar first.
xdotool windowfocus --sync "$wid"
wait_until 20 "Orca did not read the window; it said: $(heard)" said "Kaleth page tab list"
# Tab order: the profile list, the name field, then the buttons that are on.
key() {
  mark=$(wc -l <"$speech")
  xdotool key "$1"
  wait_until 10 "Orca did not say \"$2\" after $1; it said: $(heard)" said "$2"
}
key Tab "Saved Profiles: combo box"
key Tab "Profile Name: text"
xdotool type Work
key Tab "Save Profile push button"
key space "notification Saved 'Work'"

key shift+Tab "Saved Profiles: combo box"
key Down "notification Work"
key Tab "Profile Name: text"
key Tab "Load Profile push button"
key Tab "Save Profile push button"
key Tab "Delete Profile push button"
key space "Are you sure you want to delete selected profile ?"
key Return "notification Deleted 'Work'"
[ ! -e "$live/Profiles/Kaleth/Work" ] || fail "the profile Work is still there"
# The program is ended on the way out; how it is left is tested elsewhere.
echo "ok: Orca spoke the result of Save Profile and the Delete question"
