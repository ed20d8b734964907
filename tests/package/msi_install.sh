#!/usr/bin/env bash
# Installs the Windows installer into a fresh Wine prefix of its own as a user starts it (without
# /qn), checks the uninstall entry, starts the installed program from its Start-menu shortcut on
# the prefix's virtual display, opens an archive of profiles through the shell's association into
# the program's import window, installs a hotfix (the fourth version field higher) over it
# silently, and then, from the first version again, a later version over that; the first version
# is refused over the later one, which is removed at the end: one installed product at any time,
# every file an installation added gone at the end, and the user's "Tarnwick Kaleth" folder as it
# was.
# No DLL folder of the build is on the search path: the installation must be complete.
#   msi_install.sh FILE.msi VERSION HOTFIX.msi HOTFIX_VERSION LATER.msi LATER_VERSION
#                  HELP_ADDRESS MSIINFO WINE_SESSION PREFIX
set -euo pipefail
msi=$(realpath "$1") version=$2
hotfix=$(realpath "$3") hotfix_version=$4
later=$(realpath "$5") later_version=$6
help_address=$7 msiinfo=$8
session=$9
prefix=$(realpath -m "${10}")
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

# wixl writes no dialogs: the package asks for the installer's basic level, its progress window,
# where a user starts it with full UI. Wine has no basic level and shows nothing; the install must
# still run to its end.
"$msiinfo" export "$msi" Property | tr -d '\r' | grep -qx $'LIMITUI\t1' ||
  fail "the package does not set LIMITUI to 1"
timeout 300 "$session" run "$prefix" msiexec /i "$(windows_path "$msi")" ||
  fail "msiexec /i without /qn ended with status $?"
drive_files | comm -13 "$prefix/before" - >"$prefix/added"
[ "$(installed_versions)" = "$version " ] || fail "installed products: $(installed_versions)"
install_dir=$(unix_path 'C:\Program Files\Tarnwick\Dornvale')
[ -f "$install_dir/Dornvale.exe" ] || fail "no Dornvale.exe in $install_dir: $(cat "$prefix/added")"

# The uninstall entry names the folder, the online help and the size of what it installed.
entry() {
  win reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null |
    tr -d '\r' | awk -v want="$1" '
      /^HKEY_/ { if (name == "Tarnwick Dornvale") print value; name = value = "" }
      $1 == "DisplayName" { sub(/^ *DisplayName +REG_SZ +/, ""); name = $0 }
      $1 == want { sub("^ *" want " +REG_[A-Z_]+ *", ""); value = $0 }
      END { if (name == "Tarnwick Dornvale") print value }'
}
[ "$(entry InstallLocation)" = 'C:\Program Files\Tarnwick\Dornvale\' ] ||
  fail "InstallLocation is \"$(entry InstallLocation)\""
[ "$(entry HelpLink)" = "$help_address" ] || fail "HelpLink is \"$(entry HelpLink)\""
# The description, the support address and the update page, as the package gives them.
for pair in Comments:ARPCOMMENTS Contact:ARPCONTACT URLUpdateInfo:ARPURLUPDATEINFO; do
  given=$("$msiinfo" export "$msi" Property | tr -d '\r' | sed -n "s/^${pair#*:}\t//p")
  [ -n "$given" ] || fail "the package gives no ${pair#*:}"
  [ "$(entry "${pair%%:*}")" = "$given" ] || fail "${pair%%:*} is \"$(entry "${pair%%:*}")\", not \"$given\""
done
installed_kib=$(find "$install_dir" -type f -printf '%s\n' |
  awk '{ bytes += $1 } END { printf "%d", (bytes + 1023) / 1024 }')
estimated=$(entry EstimatedSize)
[[ $estimated == 0x* ]] && [ "$((estimated))" -eq "$installed_kib" ] ||
  fail "EstimatedSize is \"$estimated\", the installed files take $installed_kib KiB"
# Archives of profiles open with the installed program, the file's path its one argument.
"$msiinfo" export "$msi" Registry | tr -d '\r' |
  grep -qF $'Software\\Classes\\Tarnwick.Dornvale.Archive\\shell\\open\\command\t\t"[INSTALLDIR]Dornvale.exe" "%1"' ||
  fail "the package's Registry table has no open command for Tarnwick.Dornvale.Archive"
classes() { win reg query "HKCR\\$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p'; }
[ "$(classes .dornvale)" = Tarnwick.Dornvale.Archive ] ||
  fail ".dornvale belongs to \"$(classes .dornvale)\""
[ "$(classes 'Tarnwick.Dornvale.Archive\shell\open\command')" = \
  '"C:\Program Files\Tarnwick\Dornvale\Dornvale.exe" "%1"' ] ||
  fail "the archives open with \"$(classes 'Tarnwick.Dornvale.Archive\shell\open\command')\""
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

# An archive opened through the shell, as a double click in Explorer opens it, starts the
# installed program with its import window; Alt+I, its Import button, imports the profile (Enter
# on a row changes its tick).
mkdir -p "$prefix/drive_c/Archives"
python3 - "$prefix/drive_c/Archives/Opened.dornvale" <<'PY'
import hashlib, sys, zipfile
data = b"from the shell"
manifest = ("Tarnwick Dornvale archive 1\nprogram\tTarnwick Dornvale\nversion\t6.14.0.0\n"
            "date\t2026-12-26T00:00:00Z\nprofile\tKaleth\tOpened\n"
            f"file\tKaleth.ini\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\n")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("manifest.txt", manifest)
    z.writestr("Kaleth/Opened/Kaleth.ini", data)
PY
win cmd /c start "" 'C:\Archives\Opened.dornvale' >"$prefix/open.log" 2>&1 ||
  fail "the shell did not open the archive: $(cat "$prefix/open.log")"
import_window=
for _ in $(seq 120); do
  import_window=$(xdotool search --onlyvisible --name '^Import - Opened\.dornvale$' 2>/dev/null |
    head -1) && [ -n "$import_window" ] && break
  sleep 0.5
done
[ -n "$import_window" ] || fail "opening the archive showed no import window: $(cat "$prefix/open.log")"
xdotool windowactivate --sync "$import_window" 2>/dev/null || xdotool windowfocus --sync "$import_window"
xdotool key alt+i
opened="$user_folder/Profiles/Kaleth/Opened/Kaleth.ini"
for _ in $(seq 60); do [ "$(cat "$opened" 2>/dev/null)" = "from the shell" ] && break; sleep 0.5; done
[ "$(cat "$opened" 2>/dev/null)" = "from the shell" ] || fail "the opened archive was not imported"
win taskkill /im Dornvale.exe >/dev/null
for _ in $(seq 60); do running || break; sleep 0.5; done
running && fail "the program opened with the archive did not end when asked to close"
rm -rf "$prefix/drive_c/Archives"

install() { # FILE.msi WHAT
  drive_files >"$prefix/before-step"
  timeout 300 "$session" run "$prefix" msiexec /i "$(windows_path "$1")" /qn ||
    fail "msiexec /i of $2 ended with status $?"
  drive_files | comm -13 "$prefix/before-step" - >>"$prefix/added"
}
remove() { # FILE.msi WHAT
  timeout 300 "$session" run "$prefix" msiexec /x "$(windows_path "$1")" /qn ||
    fail "msiexec /x of $2 ended with status $?"
  [ -z "$(installed_versions)" ] || fail "installed products after removing $2: $(installed_versions)"
}
# A hotfix has the same first three version fields, which are all that Windows Installer compares;
# it takes the place of the build it mends all the same.
install "$hotfix" "the hotfix"
[ "$(installed_versions)" = "$hotfix_version " ] ||
  fail "installed products after the hotfix: $(installed_versions)"
[ -f "$install_dir/Dornvale.exe" ] || fail "no Dornvale.exe after the hotfix"

# Wine's installer, removing the replaced product, deletes the upgrade code's whole registration
# and with it the new product's: after an upgrade no package finds what is installed. Windows
# removes only the old product's part. Each of the next two steps therefore starts afresh.
remove "$hotfix" "the hotfix"

# The first version does not replace a later one.
install "$later" "the later version"
if timeout 300 "$session" run "$prefix" msiexec /i "$(windows_path "$msi")" /qn; then
  fail "msiexec /i of $version over $later_version succeeded"
fi
[ "$(installed_versions)" = "$later_version " ] ||
  fail "installed products after the refused downgrade: $(installed_versions)"
remove "$later" "the later version"

# The later version takes the place of the first, as it finds it by the upgrade code.
install "$msi" "$version again"
install "$later" "the later version over $version"
[ "$(installed_versions)" = "$later_version " ] ||
  fail "installed products after the later version: $(installed_versions)"
[ -f "$install_dir/Dornvale.exe" ] || fail "no Dornvale.exe after the later version"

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
  "shortcut, the hotfix and the later version each replaced it, the first refused over the" \
  "later, all removed again, the user's files kept"
