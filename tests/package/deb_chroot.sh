#!/usr/bin/env bash
# Installs the Debian package as a new user of a clean Debian 12 would: in a minimal chroot made
# with mmdebstrap from the mirror (made once and kept in the cache folder beside Qt for Windows),
# with apt alone resolving what it needs. There the installed program shows its window on a
# display of the test's own, saves and loads a profile from the command line, and a hotfix of it
# installs over it and is what then runs; purging it and what apt brought for it must leave
# nothing but what the manual page's FILES names. Skipped, and says so, where the mirror cannot
# be reached; each step runs in a mount and PID namespace of its own, so nothing it starts or
# mounts outlives it.
#   deb_chroot.sh RELEASE.deb HOTFIX.deb MANUAL_PAGE
set -euo pipefail
release=$(realpath "$1") hotfix=$(realpath "$2") manual=$(realpath "$3")
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "making and entering a chroot needs root"
command -v mmdebstrap >/dev/null || fail "mmdebstrap is not installed (./dev test installs it)"
mirror=${TDV_DEBIAN_MIRROR:-http://deb.debian.org/debian}
cache=${TDV_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick-dornvale}
tarball=$cache/debian-12-chroot.tar
archives=$cache/debian-12-chroot-archives
work=$(mktemp -d)
root=$work/root
xvfb_pid= app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

timeout 60 /usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/InRelease" \
  "$work/InRelease" >"$work/mirror.log" 2>&1 ||
  skip "the mirror $mirror cannot be reached: $(tail -1 "$work/mirror.log")"

# The mirror may serve a snapshot whose Release files are past their Valid-Until date, as the
# build machine's apt is told too.
apt_options=(--aptopt='Acquire::Check-Valid-Until "false"' --aptopt='Acquire::Check-Date "false"')
mkdir -p "$cache" "$archives/partial"
exec 9>"$cache/debian-12-chroot.lock"
flock -w 600 9 || fail "another run holds $cache/debian-12-chroot.lock"
if [ ! -s "$tarball" ]; then
  echo "making the chroot in $tarball"
  # mmdebstrap tells a tarball from a folder by the name's ending.
  mmdebstrap --variant=apt "${apt_options[@]}" bookworm "$cache/debian-12-chroot.part.tar" "$mirror" \
    >"$work/mmdebstrap.log" 2>&1 || fail "mmdebstrap failed: $(tail -5 "$work/mmdebstrap.log")"
  mv "$cache/debian-12-chroot.part.tar" "$tarball"
fi
mkdir "$root"
tar -xf "$tarball" -C "$root" --numeric-owner
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/debs" && cp "$release" "$root/debs/release.deb" && cp "$hotfix" "$root/debs/hotfix.deb"
name=$(dpkg-deb -f "$release" Package)
hotfix_version=$(dpkg-deb -f "$hotfix" Version)

# Runs a command in the chroot, in namespaces that end with it: its own /proc and /dev/shm, and
# the kept package downloads, so that a second run fetches nothing again.
inside() {
  unshare --mount --pid --fork --kill-child bash -c '
    root=$1 archives=$2; shift 2
    mount -t proc proc "$root/proc" && mount -t tmpfs shm "$root/dev/shm" &&
      mount --bind "$archives" "$root/var/cache/apt/archives" || exit 1
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root USER=root \
      LANG=C.UTF-8 DISPLAY="$DISPLAY" DEBIAN_FRONTEND=noninteractive \
      XDG_RUNTIME_DIR=/run/user/0 DBUS_SESSION_BUS_ADDRESS=disabled: "$@"' _ "$root" "$archives" "$@"
}
apt=(apt-get -q -y)
inside "${apt[@]}" update >"$work/update.log" 2>&1 || fail "apt-get update failed: $(cat "$work/update.log")"

# What the chroot holds apart from apt's and dpkg's own records, its logs and what vanishes with
# the system's run: compared before installing and after purging.
tree() {
  (cd "$root" && find . -mindepth 1 \( -path ./proc -o -path ./dev -o -path ./run -o -path ./tmp \
    -o -path ./var/lib/apt -o -path ./var/lib/dpkg -o -path ./var/cache -o -path ./var/log \
    -o -path ./debs \) -prune -o -print | sed 's#^\.##' | LC_ALL=C sort)
}
tree >"$work/before"

inside "${apt[@]}" install /debs/release.deb >"$work/install.log" 2>&1 &&
  inside dpkg-query -L "$name" >"$work/package-files" ||
  fail "apt-get install of the package failed: $(tail -20 "$work/install.log")"
inside dpkg-query -W -f='${db:Status-Status}' "$name" | grep -qx installed ||
  fail "after apt-get install the package is not installed"

# What the user's home and runtime folder hold before the program first runs: what packages
# made there is theirs.
tree >"$work/installed"

# The installed program, started as the desktop entry starts it, on the test's own display.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/example.tarnwick.dornvale.desktop" |
  sed 's/ %[fFuU]//g')
inside sh -c 'mkdir -p -m 700 /run/user/0 && cd /root && exec '"$exec_line" >"$work/app.log" 2>&1 &
app_pid=$!
timeout 60 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' >/dev/null ||
  fail "the installed program showed no window titled Tarnwick Dornvale: $(cat "$work/app.log")"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=

# A save and a load from the command line, on the companion's files in the default Wine prefix.
live='/root/.wine/drive_c/users/root/AppData/Roaming/Tarnwick Kaleth'
inside sh -c 'mkdir -p /run/user/0 "$1" && printf saved >"$1/Kaleth.ini" &&
  Dornvale save kaleth Work && printf changed >"$1/Kaleth.ini" && Dornvale load kaleth Work &&
  test "$(cat "$1/Kaleth.ini")" = saved' _ "$live" >"$work/commands.log" 2>&1 ||
  fail "the installed program's save and load failed: $(cat "$work/commands.log")"

# The hotfix installs over the release, and is then the program that runs.
inside "${apt[@]}" install /debs/hotfix.deb >"$work/hotfix.log" 2>&1 ||
  fail "apt-get install of the hotfix failed: $(tail -20 "$work/hotfix.log")"
running=$(inside Dornvale --version)
[ "$running" = "Tarnwick Dornvale $hotfix_version" ] ||
  fail "after installing the hotfix $hotfix_version the program says \"$running\": $(tail -5 "$work/hotfix.log")"

inside "${apt[@]}" purge --autoremove "$name" >"$work/purge.log" 2>&1 ||
  fail "apt-get purge failed: $(tail -20 "$work/purge.log")"
state=$(inside dpkg-query -W -f='${db:Status-Status}' "$name" 2>/dev/null || true)
case $state in "" | not-installed) ;; *) fail "after apt-get purge the package is $state" ;; esac
# What apt keeps of what it brought (the base system's apt recommends some of it) is apt's to
# say; what is judged is what was the package's and what the program wrote for the user.
tree | comm -13 "$work/before" - | while IFS= read -r path; do
  case $path in
    /root/*) grep -qxF "$path" "$work/installed" || echo "$path" ;;
    *) grep -qxF "$path" "$work/package-files" && echo "$path" ;;
  esac
done >"$work/left" || true

# The places that the manual page's FILES names, as patterns: its variables and ~ as in the
# chroot, a <placeholder> for any name.
sed -n '/^\.SH FILES/,/^\.SH /{/^\.TP/{n;s/^\.I //p}}' "$manual" |
  sed 's#^\$WINEPREFIX#/root/.wine#; s#\$USER#root#g; s#^~#/root#; s#<[^>]*>#*#g; s#/$##' |
  grep '^/' >"$work/named" || true
[ -s "$work/named" ] || fail "read no places from the FILES of $manual"
unnamed=()
while IFS= read -r path; do
  named=
  while IFS= read -r place; do
    # The place itself, anything in it, or a folder on the way to it.
    # shellcheck disable=SC2053
    if [[ $path == $place || $path == $place/* ]]; then named=1; break; fi
    up=$place
    while [[ $up == /*/* ]]; do
      up=${up%/*}
      # shellcheck disable=SC2053
      if [[ $path == $up ]]; then named=1; break 2; fi
    done
  done <"$work/named"
  [ -n "$named" ] || unnamed+=("$path")
done <"$work/left"
echo "left after purging $name: $(wc -l <"$work/left") paths"
sed 's/^/  /' "$work/left"
((${#unnamed[@]} == 0)) || fail "purging left what the manual page does not name: ${unnamed[*]}"
echo "ok: installed with apt from the mirror alone, showed its window, saved and loaded, took" \
  "the hotfix $hotfix_version, and left only what the manual page names"
