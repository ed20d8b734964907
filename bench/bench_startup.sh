#!/usr/bin/env bash
# Start to the first shown main window, and peak memory, of the program against a plain Qt
# Widgets program with the same five tabs, side by side in one run on a virtual display.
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

# A user of their own: fresh runtime, data and state folders, no other desktop session.
mkdir -m 700 "$work/runtime"
env -u XDG_SESSION_ID -u WAYLAND_DISPLAY DISPLAY=":$display" QT_QPA_PLATFORM=xcb \
  XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" WINEPREFIX="$work/wine" \
  "$build/bench/startup_timer" "$runs" Dornvale "$build/src/app/Dornvale" \
  baseline "$build/bench/startup_baseline"
