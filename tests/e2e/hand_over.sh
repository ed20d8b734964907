#!/usr/bin/env bash
# A command handed to the window that works on the same live folder: from a login without a
# display, to a window that does not answer, past connections that send nothing, and a message
# written straight to the window's socket, which the window checks itself.
python=/usr/bin/python3
launcher=/usr/libexec/at-spi-bus-launcher
a11y=
if [ -x "$launcher" ] && "$python" -c 'import pyatspi' 2>/dev/null &&
  command -v dbus-run-session >/dev/null; then
  a11y=1
  if [ -z "${TDV_OWN_SESSION_BUS:-}" ]; then
    export TDV_OWN_SESSION_BUS=1
    exec dbus-run-session -- bash "$0" "$@"
  fi
fi
source "$(dirname "$0")/support/session.bash"
page="$(dirname "$0")/support/atspi_page.py"
launcher_pid= idle_pid=
cleanup() {
  # A stopped window would not end on a plain kill.
  [ -n "$app_pid" ] && kill -CONT "$app_pid" 2>/dev/null
  for pid in "$app_pid" "$idle_pid" "$launcher_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}

cmd() {
  local want=$1 got=0
  shift
  timeout 60 "$exe" "$@" >"$work/out" 2>"$work/err" || got=$?
  [ "$got" = "$want" ] || fail "Dornvale $* ended with $got, not $want: $(cat "$work/out" "$work/err")"
}
err_has() { grep -qF -- "$1" "$work/err" || fail "no '$1' in: $(cat "$work/err")"; }
now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
# A login without a display: no DISPLAY, a runtime folder of its own.
over_ssh() { (
  unset DISPLAY
  export XDG_RUNTIME_DIR=$work/ssh
  "$@"
); }
mkdir -p "$work/ssh" && chmod 700 "$work/ssh"

# The window's prefix is relative to the folder it started in.
cd "$work"
export WINEPREFIX=prefix
mkdir -p "$live"
printf one >"$live/Kaleth.ini"
cmd 0 save kaleth Work
printf two >"$live/Kaleth.ini"

if [ -n "$a11y" ]; then
  "$launcher" --launch-immediately >"$work/atspi.log" 2>&1 &
  launcher_pid=$!
  export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 NO_AT_BRIDGE=0
fi
start_program
socket=$(ls "$HOME"/.cache/tarnwick-dornvale-session-*/*.sock)

# From a login without a display the command goes to the window, which shows it as its own
# Load: the loaded entry picked in its list. (Run beside the window, the command would change
# the caption and list too, which the window reads back from the settings file, but never the
# window's pick.)
over_ssh cmd 0 save kaleth FromSsh
over_ssh cmd 0 load kaleth Work
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the load from ssh did not put Work in place"
if [ -n "$a11y" ]; then
  shows() {
    "$python" "$page" >"$work/page" 2>&1 &&
      grep -qx "caption=Current Profile: Work" "$work/page" &&
      grep -qx "selected=Work" "$work/page" &&
      grep -qx "items=$(printf 'Work\tFromSsh')" "$work/page"
  }
  wait_until 10 "the window does not show the load from ssh as its own" shows
fi
printf two >"$live/Kaleth.ini"

# A window that does not answer: the command gives up by its deadline and changes nothing,
# and the window, woken, does not carry it out later.
kill -STOP "$app_pid"
start=$(now_ms)
over_ssh cmd 5 load kaleth Work
took=$(($(now_ms) - start))
((took >= 2500 && took < 8000)) || fail "the command for a stopped window took $took ms"
err_has "did not take the command"
kill -CONT "$app_pid"
cmd 0 save kaleth Awake
[ "$(cat "$live/Kaleth.ini")" = two ] || fail "the woken window loaded Work after all"
[ "$(cat "$live/Profiles/Kaleth/Awake/Kaleth.ini")" = two ] || fail "the save after waking failed"

# Fifty connections that send nothing hold up no real command.
"$python" - "$socket" "$work/idle-ready" <<'PY' &
import socket, sys, time
held = []
for _ in range(50):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(sys.argv[1])
    held.append(s)
open(sys.argv[2], "w").close()
time.sleep(60)
PY
idle_pid=$!
wait_until 10 "the idle connections were not made" test -e "$work/idle-ready"
start=$(now_ms)
cmd 0 load kaleth Work
took=$(($(now_ms) - start))
((took < 1500)) || fail "a command behind idle connections took $took ms"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the load behind idle connections did nothing"
kill "$idle_pid"
wait "$idle_pid" 2>/dev/null || true
idle_pid=

# A delete without its confirmation, written straight to the socket, is refused by the window.
# speak MESSAGE-FIELDS...: sends a command message of those fields as a later start does and
# prints the exit code of the answer.
speak() {
  "$python" - "$socket" "$@" <<'PY'
import socket, sys, os
path, fields = sys.argv[1], sys.argv[2:]
token = os.path.basename(path)[:8]
body = b"dornvale-command 2\n" + b"".join(
    b"%d:%s" % (len(f.encode()), f.encode()) for f in fields)
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(20)
s.connect(path)
s.sendall(b"command %s %d\n" % (token.encode(), len(body)) + body)
got = b""
while len(got) < 9:
    part = s.recv(9 - len(got))
    if not part:
        sys.exit("no accept")
    got += part
assert got == b"accepted\n", got
s.sendall(b"g")
s.shutdown(socket.SHUT_WR)
answer = b""
while part := s.recv(4096):
    answer += part
head, rest = answer.split(b"\n", 1)
length, rest = rest.split(b":", 1)
print(rest[: int(length)].decode())
PY
}
folder=$(realpath "$live")
[ "$(speak "$folder" delete Kaleth Work "" "")" = 2 ] || fail "a forged delete was not refused"
[ "$(speak "$folder" reset Kaleth "" "" "")" = 2 ] || fail "a forged reset was not refused"
[ -d "$live/Profiles/Kaleth/Work" ] || fail "the forged delete deleted Work"
[ "$(cat "$live/Kaleth.ini")" = one ] || fail "the forged reset reset Kaleth"
# The window checks that the profile is there: a confirmed delete of none ends with 4.
cmd 4 delete kaleth Nope --yes

# The same relative prefix from another folder names other files: the window is not theirs.
elsewhere="$work/b/prefix/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$elsewhere"
printf three >"$elsewhere/Kaleth.ini"
(cd "$work/b" && cmd 0 save kaleth Elsewhere)
[ -d "$elsewhere/Profiles/Kaleth/Elsewhere" ] || fail "the save from another folder went elsewhere"
[ ! -e "$live/Profiles/Kaleth/Elsewhere" ] || fail "the window took another prefix's save"

xdotool windowfocus --sync "$wid"
exit_by_menu
echo "ok: handed over from a login without a display, by a deadline, past idle connections, checked by the window"
