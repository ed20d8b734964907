#!/usr/bin/env bash
# Installs the Windows installer silently into a fresh Wine prefix of its own, starts the
# installed program from its Start-menu shortcut on the prefix's virtual display, installs a
# later version over it, and removes that again: one installed product at any time, every file
# either installation added gone at the end, and the user's "Tarnwick Kaleth" folder as it was.
# No DLL folder of the build is on the search path: the installation must be complete.
#   msi_install.sh FILE.msi VERSION LATER.msi LATER_VERSION WINE_SESSION PREFIX
set -euo pipefail
msi=$(realpath "$1") version=$2
later=$(realpath "$3") later_version=$4
session=$5
prefix=$(realpath -m "$6")
# The prefix is deleted first and last, so it must be one made for this test.
[ "$(basename "$prefix")" = msi-wineprefix ] || { echo "not a test prefix: $prefix" >&2; exit 2; }

fail() {
  echo "FAIL: $*" >&2
  if [ -s "$prefix/.tdv-display" ] && command -v import >/dev/null; then
    DISPLAY=:$(cat "$prefix/.tdv-display") import -window root "$PWD/msi_install-failure.png" \
      2>/dev/null && echo "screen at failure: $PWD/msi_install-failure.png" >&2
  fi
  exit 1
}
# Ending the prefix's Wine server ends every program started in it.
cleanup() {
  "$session" stop "$prefix" >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

# Wine writes menu entries for Start-menu shortcuts below the home and runtime folders; both are
# the prefix's own.
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
export XDG_RUNTIME_DIR=$prefix/run
rm -rf "$prefix"
"$session" start "$prefix" >/dev/null
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export DISPLAY=:$(cat "$prefix/.tdv-display")
win() { "$session" run "$prefix" "$@"; }
unix_path() { win winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_path() { win winepath -w "$1" 2>/dev/null | tr -d '\r'; }
drive_files() { (cd "$prefix/drive_c" && find . -type f | sort); }
# The versions of the installed products named Tarnwick Dornvale, from the uninstall entries
# that Apps lists.
installed_versions() {
  win reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk '
      /^HKEY_/ { if (name == "Tarnwick Dornvale") print version; name = version = "" }
      $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
      $1 == "DisplayVersion" { version = $3 }
      END { if (name == "Tarnwick Dornvale") print version }' | tr '\n' ' '
}

roaming=$(unix_path "$(win cmd /c 'echo %APPDATA%' | tr -d '\r')")
user_folder="$roaming/Tarnwick Kaleth"
mkdir -p "$user_folder/Profiles/Kaleth/Evening"
printf 'live settings' >"$user_folder/Kaleth.ini"
printf 'saved settings' >"$user_folder/Profiles/Kaleth/Evening/Kaleth.ini"
( cd "$user_folder" && find . -type f -exec md5sum {} + | sort ) >"$prefix/user-before"
drive_files >"$prefix/before"

timeout 300 "$session" run "$prefix" msiexec /i "$(windows_path "$msi")" /qn ||
  fail "msiexec /i ended with status $?"
drive_files | comm -13 "$prefix/before" - >"$prefix/added"
[ "$(installed_versions)" = "$version " ] || fail "installed products: $(installed_versions)"
install_dir=$(unix_path 'C:\Program Files\Tarnwick\Dornvale')
[ -f "$install_dir/Dornvale.exe" ] || fail "no Dornvale.exe in $install_dir: $(cat "$prefix/added")"
# Per machine, the shortcut belongs in the Start menu of all users; Wine puts it in the one of the
# installing user.
shortcut=$(grep -E '/Start Menu/Programs/Tarnwick Dornvale\.lnk$' "$prefix/added") ||
  fail "no Start-menu shortcut among the installed files: $(cat "$prefix/added")"

# The prefix's own process list, from its Wine server.
running() {
  win wmic process get name 2>/dev/null | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' |
    grep -qix 'Dornvale.exe *'
}
# Started through the shortcut, as a user starts it.
win start "$(windows_path "$prefix/drive_c/$shortcut")" >"$prefix/program.log" 2>&1 ||
  fail "the shortcut did not start: $(cat "$prefix/program.log")"
# The program's first window, of no size, has the same title: the main window is the one with an
# area. Asked to close before the main window is there, the program would close only the first.
main_window_shown() {
  local id geometry
  for id in $(xdotool search --onlyvisible --name '^Tarnwick Dornvale$' 2>/dev/null); do
    geometry=$(xdotool getwindowgeometry --shell "$id" 2>/dev/null) || continue
    eval "$geometry"
    ((WIDTH >= 200 && HEIGHT >= 100)) && return 0
  done
  return 1
}
for _ in $(seq 120); do main_window_shown && break; sleep 0.5; done
main_window_shown ||
  fail "the installed program showed no main window titled Tarnwick Dornvale:" \
    "$(cat "$prefix/program.log")"
win taskkill /im Dornvale.exe >/dev/null
for _ in $(seq 60); do running || break; sleep 0.5; done
running && fail "the program did not end when asked to close"

# The later version takes the place of this one, as it finds it by the upgrade code.
drive_files >"$prefix/before-later"
timeout 300 "$session" run "$prefix" msiexec /i "$(windows_path "$later")" /qn ||
  fail "msiexec /i of the later version ended with status $?"
[ "$(installed_versions)" = "$later_version " ] ||
  fail "installed products after the later version: $(installed_versions)"
[ -f "$install_dir/Dornvale.exe" ] || fail "no Dornvale.exe after the later version"
drive_files | comm -13 "$prefix/before-later" - >>"$prefix/added"

timeout 300 "$session" run "$prefix" msiexec /x "$(windows_path "$later")" /qn ||
  fail "msiexec /x ended with status $?"
[ -z "$(installed_versions)" ] || fail "installed products after msiexec /x: $(installed_versions)"
left=$(while read -r file; do
  if [ -e "$prefix/drive_c/$file" ]; then echo "$file"; fi
done <"$prefix/added")
[ -z "$left" ] || fail "msiexec /x left: $left"
[ ! -e "$install_dir" ] || fail "msiexec /x left the folder $install_dir"
( cd "$user_folder" && find . -type f -exec md5sum {} + | sort ) >"$prefix/user-after"
# The program may have added its own settings there; what the user had stays as it was.
missing=$(comm -23 "$prefix/user-before" "$prefix/user-after")
[ -z "$missing" ] || fail "the user's Tarnwick Kaleth folder changed: $missing"
echo "ok: $(sort -u "$prefix/added" | wc -l) files installed, the program started from its" \
  "shortcut, the later version replaced it, all removed again, the user's files kept"
