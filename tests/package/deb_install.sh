#!/usr/bin/env bash
# Installs the built Debian package on this machine with apt, starts the installed program on a
# virtual display of its own, and removes the package again with apt: afterwards none of its
# files is left. The machine is left as it was on every path; where that cannot be promised (not
# root, the package or one of its files already there, more packages needed) the test is skipped.
#   deb_install.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
name=tarnwick-dornvale
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "installing a package needs root"
[ "$(dpkg-deb -f "$deb" Package)" = "$name" ] || fail "$deb is not the $name package"

# One run at a time on this machine, whichever build folder it comes from.
exec 9>"/run/lock/$name-package-test.lock"
flock -w 300 9 || fail "another run of this test holds the lock"

state() { dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true; }
case $(state) in "" | not-installed) ;; *) skip "$name is installed here already ($(state))" ;; esac
while read -r path; do
  [ -e "$path" ] && skip "$path exists already and would be replaced"
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's#^\./#/#')
apt=(apt-get -q -y --no-install-recommends -o DPkg::Lock::Timeout=300)
others=$("${apt[@]}" -s install "$deb" | awk '$1 == "Inst" && $2 != "'"$name"'" {print $2}')
[ -z "$others" ] || fail "the package needs more than this build machine has: $(echo $others)"

work=$(mktemp -d)
installed= xvfb_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "$installed" ] && [ -n "$(dpkg-query -W "$name" 2>/dev/null)" ]; then
    echo "removing $name after a failure"
    DEBIAN_FRONTEND=noninteractive "${apt[@]}" purge "$name" >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

installed=1
DEBIAN_FRONTEND=noninteractive "${apt[@]}" install "$deb" >"$work/install.log" 2>&1 ||
  fail "apt-get install failed: $(cat "$work/install.log")"
[ "$(state)" = installed ] || fail "after apt-get install the package is $(state)"
dpkg-query -L "$name" >"$work/files"
count=$(while read -r path; do [ -d "$path" ] || echo; done <"$work/files" | wc -l)

# Both programs and libzip's module find every library they link against in the installed
# system. The program itself loads libzip, and the crypto library with it, only for an archive.
module=$(dpkg-query -L "$name" | grep "/libtdv-zip.so$" || true)
[ -f "$module" ] || fail "the package installs no libtdv-zip.so, libzip's module"
for exe in /usr/bin/Dornvale /usr/libexec/$name/dornvale-crash-report "$module"; do
  [ -e "$exe" ] || fail "$exe is not installed"
  ! ldd "$exe" | grep 'not found' || fail "$exe misses libraries"
done
! ldd /usr/bin/Dornvale | grep -E 'libzip|libcrypto' ||
  fail "the program links libzip or the crypto library itself"

# The installed program, started as the desktop entry starts it, on a display of its own and with
# a throwaway home, Wine prefix and runtime folder.
# A launcher with no file to hand drops the field codes (%f) from the line.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/example.tarnwick.dornvale.desktop |
  sed 's/ %[fFuU]//g')
export HOME=$work/home WINEPREFIX=$work/prefix XDG_RUNTIME_DIR=$work/run USER=tester
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_DATA_HOME=$HOME/.local/share XDG_STATE_HOME=$HOME/.local/state
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
# No session bus, and none started for it: dbus-launch's bus would outlive the test.
export DBUS_SESSION_BUS_ADDRESS=disabled:
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")
(cd "$work" && PATH=/usr/bin:/bin exec $exec_line) >"$work/app.log" 2>&1 &
app_pid=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' >/dev/null ||
  fail "the installed program showed no window titled Tarnwick Dornvale: $(cat "$work/app.log")"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# The bash completion offers the verbs, the companions, the profiles the program lists, and files
# for the archives.
completion=/usr/share/bash-completion/completions/Dornvale
[ -f "$completion" ] || fail "no bash completion at $completion"
for file in /usr/share/zsh/vendor-completions/_Dornvale /usr/share/fish/vendor_completions.d/Dornvale.fish; do
  [ -f "$file" ] || fail "no completion at $file"
done
live="$WINEPREFIX/drive_c/users/$USER/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$live" && printf x >"$live/Kaleth.ini"
for profile in "Late Night" "Lunch" "Tom's"; do
  PATH=/usr/bin:/bin Dornvale save kaleth "$profile" >/dev/null || fail "Dornvale save failed"
done
# Completes the last of the words as bash does; prints what it offers, one per line.
completions() {
  PATH=/usr/bin:/bin bash -c 'source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    $(complete -p Dornvale | sed -n "s/.* -F \([^ ]*\) .*/\1/p")
    printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@"
}
offered() {
  local want=$1
  shift
  [ "$(completions "$@")" = "$want" ] || fail "completing '$*' offered: $(completions "$@")"
}
offered load Dornvale lo
offered Trennic Dornvale --json list T
offered Quilby Dornvale LOAD qU
offered "$(printf 'Late\\ Night\nLunch')" Dornvale load Kaleth L
offered "Tom\\'s" Dornvale --wine-prefix "$WINEPREFIX" delete kaleth T
offered "" Dornvale undo Kaleth ""
offered Lunch Dornvale export kaleth Lu
PATH=/usr/bin:/bin Dornvale export kaleth Lunch "$work/Lunch.dornvale" >/dev/null ||
  fail "Dornvale export failed"
offered "$work/Lunch.dornvale" Dornvale import "$work/Lu"
# The installed program reads the archive it wrote, through the module it loads.
PATH=/usr/bin:/bin Dornvale import "$work/Lunch.dornvale" --as Back >/dev/null ||
  fail "Dornvale import failed"
[ "$(cat "$live/Profiles/Kaleth/Back/Kaleth.ini")" = x ] || fail "the import did not bring Back"

DEBIAN_FRONTEND=noninteractive "${apt[@]}" remove "$name" >"$work/remove.log" 2>&1 ||
  fail "apt-get remove failed: $(cat "$work/remove.log")"
case $(state) in
  "" | not-installed) installed= ;;
  *) fail "after apt-get remove the package is $(state)" ;;
esac
left=$(while read -r path; do
  # Folders that other packages share stay; the package's own go with it.
  if [ -d "$path" ]; then
    case $path in */$name) echo "$path" ;; esac
  elif [ -e "$path" ] || [ -L "$path" ]; then
    echo "$path"
  fi
done <"$work/files")
[ -z "$left" ] || fail "apt-get remove left: $left"
echo "ok: $count files installed, the program showed its window, all removed"
