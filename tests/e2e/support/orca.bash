# Shared by the screen-reader scripts: the AT-SPI bus, the program's session and Orca without a
# voice, whose utterances are read from its speech log. Sourced with the program as $1; without
# Orca, the AT-SPI bus or dbus-run-session the script is skipped.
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
# still write into it while they end. Orca can sit in a call to a program that went and let a
# SIGTERM wait: after five seconds it is killed.
end_all() {
  local pid end
  for pid in $app_pid $orca_pid $launcher_pid; do
    kill "$pid" 2>/dev/null || continue
    end=$((${EPOCHREALTIME/./} + 5000000))
    while kill -0 "$pid" 2>/dev/null && ((${EPOCHREALTIME/./} < end)); do sleep 0.05; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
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
# Whether Orca said the text since the last key, anywhere in an utterance.
said_within() { tail -n "+$((mark + 1))" "$speech" | grep "^SPEECH OUTPUT: " | grep -qF -- "$1"; }
wait_until 20 "Orca did not start: $(cat "$work/orca.log" 2>/dev/null)" said "Screen reader on."

# Presses the key and waits until Orca says the text, at the start of an utterance.
key() {
  mark=$(wc -l <"$speech")
  xdotool key "$1"
  wait_until 10 "Orca did not say \"$2\" after $1; it said: $(heard)" said "$2"
}
