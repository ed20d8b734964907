#!/usr/bin/env bash
# The command line, side by side in one run with hyperfine:
#  - `Dornvale list kaleth` against `cat` of the settings file, and `Dornvale load Kaleth Work`
#    with no copy running against a plain program that replaces the same four files durably
#    (bench/command_baseline.cpp), each with a history of no entry and of sixty (the most that are
#    kept: ten that hold files, fifty that hold none), and the load with sixty against the load
#    with none; a load of large files;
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
files=(Kaleth.ini KalethMRU.cfg KalethToolBarSettings.cfg KalethWindowColumnStates.ini)
# The median of one command of a hyperfine export, in milliseconds.
median_ms() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"] * 1000))' "$1" "${2:-0}"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# A prefix of its own in which the program's Load copies the profile Work over live files that
# differ from it, and a folder beside it where the plain program does the same; <prefix>.reset
# puts the live files back before every run (untimed). With 60 entries the history holds fifty
# entries of Loads that changed only the caption below ten Loads that kept files, and each timed
# Load adds one and ages the oldest that kept files out, so it stays at sixty; with 0 the history
# is emptied before every run. The commands of one comparison run in one hyperfine call, so that
# the machine's load weighs on all of them alike.
prepare() {  # <prefix> <kilobytes per file> <entries: 0 or 60>
  local prefix=$1 f i
  local live="$prefix/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth"
  local history="$prefix/drive_c/users/tester/AppData/Local/Tarnwick Dornvale/Snapshots/Kaleth"
  local run=("$exe" --wine-prefix "$prefix")
  rm -rf "$prefix" "$prefix.plain" "$prefix.other"
  mkdir -p "$live" "$prefix.plain/from" "$prefix.plain/to" "$prefix.other"
  for f in "${files[@]}"; do
    head -c "$(($2 * 1024))" /dev/urandom >"$live/$f"
    cp "$live/$f" "$prefix.plain/from/$f"
    head -c "$(($2 * 1024))" /dev/urandom >"$prefix.other/$f"
  done
  "${run[@]}" save kaleth Work >/dev/null
  printf 'cp "%s"/* "%s/"\ncp "%s"/* "%s/"\n' "$prefix.other" "$live" "$prefix.other" \
    "$prefix.plain/to" >"$prefix.reset"
  if [ "$3" = 0 ]; then
    printf 'rm -rf "%s"/0*\n' "$history" >>"$prefix.reset"
  else
    "${run[@]}" save kaleth Same >/dev/null
    for i in $(seq 25); do
      "${run[@]}" load kaleth Same >/dev/null && "${run[@]}" load kaleth Work >/dev/null
    done
    for i in $(seq 10); do bash "$prefix.reset" && "${run[@]}" load kaleth Work >/dev/null; done
  fi
  bash "$prefix.reset"
  local count
  count=$(find "$history" -mindepth 1 -maxdepth 1 -type d -name '[0-9]*' ! -name '*.*' | wc -l)
  [ "$count" = "$3" ] || { echo "the history holds $count entries, not $3" >&2; exit 1; }
}
load() { echo "$exe --wine-prefix $1 load kaleth Work"; }
plain() { echo "$baseline $1.plain/from $1.plain/to ${files[*]}"; }
hyperfine_() { hyperfine -N --style basic --warmup 3 "$@" >&2; }

# 4 x 64 KB with a history of no entry and of sixty, and the plain program.
p0=$work/p0 p60=$work/p60
prepare "$p0" 64 0
prepare "$p60" 64 60
hyperfine_ --runs "$runs" --export-json "$work/load.json" \
  --prepare "bash $p0.reset" "$(load "$p0")" --prepare "bash $p60.reset" "$(load "$p60")" \
  --prepare "bash $p0.reset" "$(plain "$p0")"
load0=$(median_ms "$work/load.json" 0) load60=$(median_ms "$work/load.json" 1)
plain64=$(median_ms "$work/load.json" 2)
for n in 0 60; do
  ours=$([ "$n" = 0 ] && echo "$load0" || echo "$load60")
  printf 'Command line load, no copy running, 4 x 64 KB, history of %s entries (wall)\t%s ms\t%s ms (four copies, fsync, folder fsync)\t%s\t<= 1.50\n' \
    "$n" "$ours" "$plain64" "$(ratio "$ours" "$plain64")" >>"$rows"
done
printf 'Command line load, 4 x 64 KB, history of 60 entries against 0 (wall)\t%s ms\t%s ms (no entry)\t%s\t<= 1.10\n' \
  "$load60" "$load0" "$(ratio "$load60" "$load0")" >>"$rows"

# `list` of the same two prefixes against cat of the settings file.
hyperfine_ --runs "$runs" --export-json "$work/list.json" "$exe --wine-prefix $p0 list kaleth" \
  "$exe --wine-prefix $p60 list kaleth" \
  "cat '$p0/drive_c/users/tester/AppData/Roaming/Tarnwick Kaleth/Dornvale.ini'"
cat=$(median_ms "$work/list.json" 2)
for i in 0 1; do
  ours=$(median_ms "$work/list.json" "$i")
  printf 'Command line list, no copy running, history of %s entries (wall)\t%s ms\t%s ms (cat of the settings file)\t%s\t<= 2.00\n' \
    "$((i * 60))" "$ours" "$cat" "$(ratio "$ours" "$cat")" >>"$rows"
done

# Large files.
prepare "$p0" $((50 * 1024)) 0
hyperfine_ --runs 10 --export-json "$work/large.json" \
  --prepare "bash $p0.reset" "$(load "$p0")" --prepare "bash $p0.reset" "$(plain "$p0")"
ours=$(median_ms "$work/large.json" 0) plain50=$(median_ms "$work/large.json" 1)
printf 'Command line load, no copy running, 4 x 50 MB (wall)\t%s ms\t%s ms (four copies, fsync, folder fsync)\t%s\t<= 1.50\n' \
  "$ours" "$plain50" "$(ratio "$ours" "$plain50")" >>"$rows"
rm -rf "$p0" "$p0.plain" "$p0.other"

# The same load handed to a running copy, against the command run without one.
prepare "$WINEPREFIX" 64 0
hyperfine_ --prepare "bash $WINEPREFIX.reset" --runs "$runs" --export-json "$work/alone.json" \
  "$exe load kaleth Work"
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
hyperfine_ --prepare "bash $WINEPREFIX.reset" --runs "$runs" --export-json "$work/handed.json" \
  "$exe load kaleth Work"
handed=$(median_ms "$work/handed.json") alone=$(median_ms "$work/alone.json")
printf 'Command handed to a running copy, 4 x 64 KB (wall)\t%s ms (%+.1f ms)\t%s ms (no copy running)\t%s\t+20 ms at most\n' \
  "$handed" "$(awk -v a="$handed" -v b="$alone" 'BEGIN { print a - b }')" "$alone" \
  "$(ratio "$handed" "$alone")" >>"$rows"
