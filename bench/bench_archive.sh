#!/usr/bin/env bash
# Export and import of a profile of four 500 MB files from the command line, side by side in one
# run with hyperfine, against Info-ZIP on the same files:
#  - `Dornvale export kaleth Big FILE` against `zip -6` of the four files;
#  - `Dornvale import FILE --as ...` against `unzip` of the same archive followed by a sync of the
#    four files it wrote (an import makes its copies durable before it reports them).
# Once with random bytes, which deflate cannot shrink, and once with configuration-like text.
# In a process list of its own where root may make one. Writes rows for ./dev bench's table
# (bench/bench_rows.h) to TDV_BENCH_ROWS, or to standard output.
#   bench/bench_archive.sh [build folder, default build/release] [runs, default 3] [MB, default 500]
set -euo pipefail
if [ -z "${TDV_OWN_PROCESS_LIST:-}" ]; then
  export TDV_OWN_PROCESS_LIST=1
  exec sh "$(dirname "$0")/../tests/support/own_process_list.sh" bash "$0" "$@"
fi
build=$(realpath "${1:-build/release}")
runs=${2:-3}
megabytes=${3:-500}
exe=$build/src/app/Dornvale
[ -x "$exe" ] || { echo "missing $exe: build the release preset first" >&2; exit 1; }
for tool in hyperfine zip unzip; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done
rows=${TDV_BENCH_ROWS:-/dev/stdout}
work=$(mktemp -d "${TMPDIR:-$PWD}/tdv-bench-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT

export WINEPREFIX=$work/prefix HOME=$work/home USER=tester XDG_RUNTIME_DIR=$work/run
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
users="$WINEPREFIX/drive_c/users/tester/AppData"
live="$users/Roaming/Tarnwick Kaleth"
files=(Kaleth.ini KalethMRU.cfg KalethToolBarSettings.cfg KalethWindowColumnStates.ini)
median_s() { python3 -c 'import json,sys; print("%.2f" % json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Random bytes, or lines of keys and numbers as configuration files hold them.
fill() { # <random|text> FILE
  if [ "$1" = random ]; then
    head -c "$((megabytes * 1000 * 1000))" /dev/urandom >"$2"
  else
    awk -v seed="$RANDOM" -v size="$((megabytes * 1000 * 1000))" 'BEGIN { srand(seed)
      for (n = 0; n < size; n += length(line) + 1) {
        line = sprintf("Item%d=C:\\Bilder\\Ordner %d\\Bild%05d.png|%d|%d", i++, int(rand() * 90),
                       int(rand() * 100000), int(rand() * 4000), int(rand() * 3000))
        print line } }' >"$2"
    truncate -s "$((megabytes * 1000 * 1000))" "$2"
  fi
}

row() { # <kind> <measure> <ours.json> <baseline.json> <baseline's name>
  local ours plain
  ours=$(median_s "$3") plain=$(median_s "$4")
  printf '%s of 4 x %s MB, %s (wall, median of %s)\t%s s\t%s s (%s)\t%s\t<= 1.10\n' \
    "$2" "$megabytes" "$1" "$runs" "$ours" "$plain" "$5" "$(ratio "$ours" "$plain")" >>"$rows"
}

measure() { # <random|text>
  rm -rf "$WINEPREFIX" "$work/plain"
  mkdir -p "$live" "$work/plain"
  local f
  for f in "${files[@]}"; do fill "$1" "$live/$f"; done
  "$exe" save kaleth Big >/dev/null
  local profile="$live/Profiles/Kaleth/Big"
  echo "$1: $(du -sh "$profile" | cut -f1) in the profile" >&2

  hyperfine -N --style basic --runs "$runs" --prepare "rm -f $work/ours.dornvale" \
    --export-json "$work/export-ours.json" "$exe export kaleth Big $work/ours.dornvale" >&2
  hyperfine -N --style basic --runs "$runs" --prepare "rm -f $work/plain.zip" \
    --export-json "$work/export-plain.json" \
    "zip -6 -q -j $work/plain.zip $(printf '"%s" ' "${files[@]/#/$profile/}")" >&2
  ls -l "$work/ours.dornvale" "$work/plain.zip" >&2
  row "$1" Export "$work/export-ours.json" "$work/export-plain.json" "zip -6"

  # Each import adds the profile Imported to a roaming folder as it was after the save; the
  # baseline unpacks into an empty folder.
  rm -rf "$work/saved" && mkdir -p "$work/saved"
  cp -a "$live/Dornvale.ini" "$users/Local" "$work/saved/"
  cat >"$work/reset.sh" <<EOS
rm -rf "$live/Profiles/Kaleth/Imported" "$users/Local"
cp -a "$work/saved/Local" "$users/"
cp -a "$work/saved/Dornvale.ini" "$live/"
EOS
  hyperfine -N --style basic --runs "$runs" --prepare "bash $work/reset.sh" \
    --export-json "$work/import-ours.json" "$exe import $work/ours.dornvale --as Imported" >&2
  cmp "$live/Profiles/Kaleth/Imported/Kaleth.ini" "$profile/Kaleth.ini" ||
    { echo "the import did not bring back the same bytes" >&2; exit 1; }
  hyperfine -N --style basic --runs "$runs" --prepare "rm -rf $work/plain" \
    --export-json "$work/import-plain.json" \
    "bash -c 'unzip -q $work/plain.zip -d $work/plain && sync $work/plain/*'" >&2
  row "$1" Import "$work/import-ours.json" "$work/import-plain.json" "unzip, sync of the files"
  rm -rf "$work/saved" "$work/ours.dornvale" "$work/plain.zip" "$work/plain"
}

measure random
measure text
