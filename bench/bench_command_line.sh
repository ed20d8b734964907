#!/usr/bin/env bash
# The command line, side by side in one run with hyperfine:
#  - `Dornvale load Kaleth Work` with no copy running against a plain program that copies the
#    same four files over the live ones and makes each durable (bench/command_baseline.cpp), for
#    files of configuration size and for large ones;
#  - `Dornvale list kaleth` against `cat` of the settings file it reads: what starting the program
#    costs beyond reading that file;
#  - the same command handed to a running copy on a virtual display, against the command run
#    without a window: what the hand-over adds beyond the operation.
# In a process list of its own where root may make one, so that other runs' companion-named
# processes do not make the load refuse. Writes rows for ./dev bench's table (bench/bench_rows.h)
# to TDV_BENCH_ROWS, or to standard output.
#   bench/bench_command_line.sh [build folder, default build/release] [runs, default 30]
set -euo pipefail
if [ -z "${TDV_OWN_PROCESS_LIST:-}" ]; then
  export TDV_OWN_PROCESS_LIST=1
  exec sh "$(dirname "$0")/../tests/support/own_process_list.sh" bash "$0" "$@"
fi
build=$(realpath "${1:-build/release}")
runs=${2:-30}
exe=$build/src/app/Dornvale
baseline=$build/bench/command_baseline
for f in "$exe" "$baseline"; do
  [ -x "$f" ] || { echo "missing $f: build the release preset first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing" >&2; exit 1; }
rows=${TDV_BENCH_ROWS:-/dev/stdout}
work=$(mktemp -d "${TMPDIR:-$PWD}/tdv-bench-cli.XXXXXX")
xvfb= app=
cleanup() {
  for pid in "$app" "$xvfb"; do [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix HOME=$work/home USER=tester XDG_RUNTIME_DIR=$work/run
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
live="$WINEPREFIX/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
files=(Kaleth.ini KalethMRU.cfg KalethToolBarSettings.cfg KalethWindowColumnStates.ini)
# The median of a hyperfine export, in milliseconds.
median_ms() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Both sides copy the profile Work over live files that differ from it, put back before every run
# (untimed); the plain program's target is a folder of its own.
prepare() {  # <kilobytes per file>
  rm -rf "$WINEPREFIX" "$work/plain" "$work/other"
  mkdir -p "$live" "$work/plain/from" "$work/plain/to" "$work/other"
  local f
  for f in "${files[@]}"; do
    head -c "$(($1 * 1024))" /dev/urandom >"$live/$f"
    cp "$live/$f" "$work/plain/from/$f"
    head -c "$(($1 * 1024))" /dev/urandom >"$work/other/$f"
  done
  "$exe" save kaleth Work >/dev/null
  printf 'cp "%s"/* "%s/"\ncp "%s"/* "%s/"\n' "$work/other" "$live" "$work/other" "$work/plain/to" \
    >"$work/reset.sh"
}

load_row() {  # <what> <kilobytes per file> <runs>
  prepare "$2"
  hyperfine -N --style basic --prepare "bash $work/reset.sh" --warmup 3 --runs "$3" --export-json "$work/ours.json" \
    "$exe load kaleth Work" >&2
  hyperfine -N --style basic --prepare "bash $work/reset.sh" --warmup 3 --runs "$3" --export-json "$work/plain.json" \
    "$baseline $work/plain/from $work/plain/to ${files[*]}" >&2
  local ours plain
  ours=$(median_ms "$work/ours.json") plain=$(median_ms "$work/plain.json")
  printf 'Command line load, no copy running, %s (wall)\t%s ms\t%s ms (four copies, fsync)\t%s\t<= 1.50\n' \
    "$1" "$ours" "$plain" "$(ratio "$ours" "$plain")" >>"$rows"
}

load_row "4 x 64 KB" 64 "$runs"
load_row "4 x 50 MB" $((50 * 1024)) 10

# A command that only reads, against reading the one file it needs.
prepare 64
ini="$live/Dornvale.ini"
[ -f "$ini" ] || { echo "no settings file at $ini" >&2; exit 1; }
hyperfine -N --style basic --warmup 10 --runs "$((runs * 5))" --export-json "$work/list.json" \
  "$exe list kaleth" >&2
hyperfine -N --style basic --warmup 10 --runs "$((runs * 5))" --export-json "$work/cat.json" \
  "cat '$ini'" >&2
listed=$(median_ms "$work/list.json") read=$(median_ms "$work/cat.json")
printf 'Command line list, no copy running (wall)\t%s ms\t%s ms (cat of the settings file)\t%s\t<= 2.00\n' \
  "$listed" "$read" "$(ratio "$listed" "$read")" >>"$rows"

# The same load handed to a running copy, against the command run without one.
prepare 64
hyperfine -N --style basic --prepare "bash $work/reset.sh" --warmup 3 --runs "$runs" --export-json "$work/alone.json" \
  "$exe load kaleth Work" >&2
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
# No accessibility bus to wait for: the copy runs without a session bus.
export DBUS_SESSION_BUS_ADDRESS=disabled:
"$exe" >"$work/app.log" 2>&1 &
app=$!
timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' >/dev/null ||
  { echo "the running copy showed no window: $(cat "$work/app.log")" >&2; exit 1; }
hyperfine -N --style basic --prepare "bash $work/reset.sh" --warmup 3 --runs "$runs" --export-json "$work/handed.json" \
  "$exe load kaleth Work" >&2
handed=$(median_ms "$work/handed.json") alone=$(median_ms "$work/alone.json")
printf 'Command handed to a running copy, 4 x 64 KB (wall)\t%s ms (%+.1f ms)\t%s ms (no copy running)\t%s\t+20 ms at most\n' \
  "$handed" "$(awk -v a="$handed" -v b="$alone" 'BEGIN { print a - b }')" "$alone" \
  "$(ratio "$handed" "$alone")" >>"$rows"
