#!/usr/bin/env bash
# An archive travels between the two builds: a profile exported by the Windows build under Wine
# (Dornvale-cli.exe) is imported by the Linux build into a fresh roaming folder, and one exported
# there is imported back by the Windows build, each file byte for byte as it was. Needs a Linux
# build beside this one; without it the test is skipped.
#   archive_across_builds.sh DEPLOY_DIR WINE_SESSION_SH PREFIX LINUX_PROGRAM
set -euo pipefail
deploy=$(realpath "$1")
session=$(realpath "$2")
prefix=$(realpath "$3")
linux_exe=$4
if [ ! -x "$linux_exe" ]; then
  echo "SKIPPED: no Linux build at $linux_exe (build the dev preset, or set TDV_LINUX_PROGRAM)"
  exit 77
fi
own_process_list=$(realpath "$(dirname "$0")/../support/own_process_list.sh")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-across.XXXXXX")
live=
cleanup() {
  [ -n "$live" ] && rm -rf "$live"
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() { timeout 90 "$session" run "$prefix" "$@"; }
win_path() { echo "Z:${1//\//\\}"; }
appdata=$(run cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
live=$(WINEPREFIX=$prefix WINEDEBUG=-all timeout 60 "$(command -v wine || command -v wine64)" \
  winepath -u "$appdata" 2>/dev/null | tr -d '\r')/"Tarnwick Kaleth"
[ -d "$(dirname "$live")" ] || fail "no roaming folder for $appdata: $live"
rm -rf "$live"

# win ARGS... and linux ARGS...: the command line of each build; each must succeed.
win() {
  run "$(win_path "$deploy/Dornvale-cli.exe")" "$@" >"$work/out" 2>&1 ||
    fail "Dornvale-cli.exe $* ended with $?: $(tr -d '\r' <"$work/out")"
}
# The Linux build keeps the same folders below a Wine prefix of its own, which holds nothing else.
linux_live="$work/linux/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
linux() {
  WINEPREFIX=$work/linux HOME=$work/home USER=tester XDG_RUNTIME_DIR=$work/run \
    DBUS_SESSION_BUS_ADDRESS=disabled: sh "$own_process_list" "$linux_exe" "$@" \
    >"$work/out" 2>&1 || fail "the Linux build's $* ended with $?: $(cat "$work/out")"
}
mkdir -p "$work/home" "$work/run" "$linux_live" && chmod 700 "$work/run"

# The profile: text with both line ends, every byte value, a file that is empty, and a name
# beyond ASCII.
name="Ünï Büro"
mkdir -p "$work/files" "$live"
printf '[Main]\r\nZoom=2\nPath=C:\\Bilder\\Ä\r\n' >"$work/files/Kaleth.ini"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 4099)' \
  >"$work/files/KalethWindowColumnStates.ini"
: >"$work/files/KalethMRU.cfg"
cp "$work/files/"* "$live/"
win save kaleth "$name"
same_files() { # FOLDER WHAT
  local f
  for f in "$work/files/"*; do
    cmp -s "$f" "$1/$(basename "$f")" || fail "$2: $(basename "$f") differs or is missing"
  done
  [ "$(ls "$1" | wc -l)" = "$(ls "$work/files" | wc -l)" ] || fail "$2: $(ls "$1")"
}

# Windows to Linux.
win export kaleth "$name" "$(win_path "$work/from-windows.dornvale")"
linux import "$work/from-windows.dornvale"
grep -qF "Imported the profile '$name' of Kaleth." "$work/out" || fail "$(cat "$work/out")"
same_files "$linux_live/Profiles/Kaleth/$name" "imported by the Linux build"
linux list kaleth
grep -qF "$name" "$work/out" || fail "the Linux build does not list the profile: $(cat "$work/out")"

# Linux to Windows, over a roaming folder where the profile is gone.
linux export kaleth "$name" "$work/from-linux.dornvale"
win delete kaleth "$name" --yes
[ ! -e "$live/Profiles/Kaleth/$name" ] || fail "the Windows build did not delete the profile"
win import "$(win_path "$work/from-linux.dornvale")"
grep -qF "Imported the profile '$name' of Kaleth." <(tr -d '\r' <"$work/out") ||
  fail "$(cat "$work/out")"
same_files "$live/Profiles/Kaleth/$name" "imported by the Windows build"
echo "ok: a profile exported by each build was imported by the other, byte for byte"
