#!/usr/bin/env bash
# Start to the first shown main window, and peak memory, of the program against a plain Qt
# Widgets program with the same five tabs and menu, side by side in one run on a virtual display:
# once for a user whose settings hold no look (the program's own first start writes the file),
# and once for a user who picked one of the styled looks, which the program applies before its
# window shows.
#   bench/bench_startup.sh [build folder, default build/release] [runs, default 30]
set -euo pipefail
build=${1:-build/release}
runs=${2:-30}
for f in src/app/Dornvale bench/startup_baseline bench/startup_timer; do
  [ -x "$build/$f" ] || { echo "missing $build/$f: build the release preset first" >&2; exit 1; }
done

work=$(mktemp -d)
fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
read -r display <"$fifo"

# A user of their own, logged in as a desktop session would have it: fresh runtime, data and state
# folders, no other desktop session.
user=$(id -un)
mkdir -m 700 "$work/runtime"
measure() {
  env -u XDG_SESSION_ID -u WAYLAND_DISPLAY DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
    USER="$user" LOGNAME="$user" XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" \
    WINEPREFIX="$1" "$build/bench/startup_timer" "$runs" Dornvale "$build/src/app/Dornvale" \
    baseline "$build/bench/startup_baseline"
}

echo "No stored look:"
measure "$work/plain"

# The settings file as the program writes it (UTF-16LE with its mark, CR LF), holding the index
# of "Windows11 Modern Dark" in the Options window's list.
styled="$work/styled/drive_c/users/$user/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$styled"
{
  printf '\xff\xfe'
  printf '[Dornvale Options]\r\nStyleComboBox_ItemIndex=7\r\n\r\n' | iconv -f UTF-8 -t UTF-16LE
} >"$styled/Dornvale.ini"
echo
echo "Stored look Windows11 Modern Dark:"
measure "$work/styled"
