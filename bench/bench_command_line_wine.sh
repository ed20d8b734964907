#!/usr/bin/env bash
# The Windows console companion under Wine, side by side in one run with hyperfine:
# `Dornvale-cli.exe load Kaleth Work` with no copy running against a plain cross-built console
# program that copies the same four 64 KB files over the live ones and flushes each
# (bench/command_baseline_win32.cpp), both started by Wine's loader the same way. The Windows
# build is build/win32 beside the build folder, or TDV_WIN32_BUILD; Wine's prefix is made once in
# the build folder and kept, as the start-up benchmark's. Writes rows for ./dev bench's table
# (bench/bench_rows.h) to TDV_BENCH_ROWS, or to standard output.
#   bench/bench_command_line_wine.sh [build folder, default build/release] [runs, default 30]
set -euo pipefail
build=$(realpath -m "${1:-build/release}")
runs=${2:-30}
rows=${TDV_BENCH_ROWS:-/dev/stdout}
win32=$(realpath -m "${TDV_WIN32_BUILD:-$(dirname "$build")/win32}")
skip() {
  printf 'Command line load under Wine, 4 x 64 KB (wall)\t-\t-\tskipped: %s\t<= 1.30\n' "$1" >>"$rows"
  echo "The command line under Wine is skipped: $1"
  exit 0
}
[ -f "$win32/deploy/Dornvale-cli.exe" ] && [ -f "$win32/bench/command_baseline.exe" ] ||
  skip "no Windows build in $win32 (cmake --preset win32)"
# Wine's own loader, not Debian's launcher script, which says on every start that the 32-bit half
# is missing.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
[ -n "$wine" ] || skip "Wine is not installed"
command -v hyperfine >/dev/null || { echo "hyperfine is missing" >&2; exit 1; }

session=$(realpath "$(dirname "$0")/../tests/support/wine_session.sh")
prefix=$(realpath -m "$build/bench-wine-prefix")
work=$(mktemp -d "${TMPDIR:-/tmp}/tdv-bench-cli-wine.XXXXXX")
trap '"$session" stop "$prefix" >/dev/null 2>&1; rm -rf "$work"' EXIT
"$session" start "$prefix" >"$work/wine-session.log" 2>&1 || { cat "$work/wine-session.log" >&2; exit 1; }
export WINEPREFIX=$prefix HOME=$prefix/home WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY WINEPATH

programs="$prefix/drive_c/Program Files/Tarnwick"
rm -rf "$programs"
mkdir -p "$programs/Dornvale" "$programs/Baseline"
cp -r "$win32/deploy/." "$programs/Dornvale/"
cp "$win32/bench/command_baseline.exe" "$programs/Baseline/"
cli='C:\Program Files\Tarnwick\Dornvale\Dornvale-cli.exe'
baseline='C:\Program Files\Tarnwick\Baseline\command_baseline.exe'

roaming=$("$wine" winepath -u "$("$wine" cmd /c 'echo %APPDATA%' | tr -d '\r')" | tr -d '\r')
live="$roaming/Tarnwick Kaleth"
plain="$prefix/drive_c/bench-plain"
rm -rf "$live" "$plain" "$roaming/../Local/Tarnwick Dornvale"
mkdir -p "$live" "$plain/from" "$plain/to" "$work/other"
files=(Kaleth.ini KalethMRU.cfg KalethToolBarSettings.cfg KalethWindowColumnStates.ini)
for f in "${files[@]}"; do
  head -c $((64 * 1024)) /dev/urandom >"$live/$f"
  cp "$live/$f" "$plain/from/$f"
  head -c $((64 * 1024)) /dev/urandom >"$work/other/$f"
done
"$wine" "$cli" save kaleth Work >/dev/null
# Both copy over live files that differ from the profile, put back before every run (untimed).
printf 'cp "%s"/* "%s/"\ncp "%s"/* "%s/"\n' "$work/other" "$live" "$work/other" "$plain/to" \
  >"$work/reset.sh"

median_ms() { python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$1"; }
hyperfine -N --style basic --prepare "bash $work/reset.sh" --warmup 3 --runs "$runs" \
  --export-json "$work/ours.json" "$wine '$cli' load kaleth Work" >&2
cmp -s "$live/Kaleth.ini" "$plain/from/Kaleth.ini" || { echo "the load did not put Work in place" >&2; exit 1; }
hyperfine -N --style basic --prepare "bash $work/reset.sh" --warmup 3 --runs "$runs" \
  --export-json "$work/plain.json" \
  "$wine '$baseline' 'C:\\bench-plain\\from' 'C:\\bench-plain\\to' ${files[*]}" >&2
cmp -s "$plain/to/Kaleth.ini" "$plain/from/Kaleth.ini" || { echo "the plain program did not copy" >&2; exit 1; }
ours=$(median_ms "$work/ours.json") base=$(median_ms "$work/plain.json")
printf 'Command line load under Wine, 4 x 64 KB (wall)\t%s ms\t%s ms (plain console program, four copies, flushes)\t%s\t<= 1.30\n' \
  "$ours" "$base" "$(awk -v a="$ours" -v b="$base" 'BEGIN { printf "%.3f", a / b }')" >>"$rows"
