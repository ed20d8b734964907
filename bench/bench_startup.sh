#!/usr/bin/env bash
# Start-up of the program against a plain Qt Widgets program with the same five tabs and menu,
# side by side in one run on a virtual display: the time to the first shown window, the time to
# the orderly exit when that window is closed right away, the peak memory, and the instructions
# of the whole run under callgrind. Three times: for a user without a settings file (a fresh, empty
# prefix for every run), for a user who picked a styled look, against the plain program putting
# the same look in force (and, for reference, against the plain program as it is), and for a
# returning user, whose settings file the program wrote at its last close.
# Both programs run inside a session bus of their own, as a desktop session has one: without one,
# Qt waits seconds for the accessibility bus where dbus-x11 is installed, which measures the
# machine instead of the programs.
# Writes rows for ./dev bench's table (bench/bench_rows.h) to TDV_BENCH_ROWS, or to standard
# output.
# Then the Windows build under Wine (build/win32 beside the build folder, or TDV_WIN32_BUILD),
# deployed as for a bare Windows, against the same plain program cross-built and laid out the
# same way, on a display of its own; skipped, saying so, where that build or Wine is missing.
#   bench/bench_startup.sh [build folder, default build/release] [runs, default 30]
#                          [runs under Wine, default 10; 0 leaves Wine out]
set -euo pipefail
build=${1:-build/release}
runs=${2:-30}
wineRuns=${3:-10}
for f in src/app/Dornvale bench/startup_baseline bench/startup_timer; do
  [ -x "$build/$f" ] || { echo "missing $build/$f: build the release preset first" >&2; exit 1; }
done
rows=${TDV_BENCH_ROWS:-/dev/stdout}
look=Windows11\ Modern\ Dark
lookFile=$PWD/resources/styles/WINDOWSMODERNDARK.style
grep -q "^Name=$look" "$lookFile" || { echo "$lookFile is not $look" >&2; exit 1; }

work=$(mktemp -d)
fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$fifo" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
read -r display <"$fifo"

# A user of their own, logged in as a desktop session would have it: fresh runtime, data and state
# folders, no other desktop session.
user=$(id -un)
mkdir -m 700 "$work/runtime" "$work/home"
mkdir -p "$work/callgrind"
command -v dbus-run-session >/dev/null || { echo "dbus-run-session is missing" >&2; exit 1; }
# The start-up timer in the user's session. Before every start it makes the prefix afresh (from the
# template when one is given), or, with fresh folders named, removes only those.
run_timer() {  # <prefix> <template or empty> <fresh folders or empty> <timer argument> ...
  local prefix=$1 template=$2 fresh=$3
  shift 3
  # dbus-run-session ends its bus when the timer ends.
  env -u XDG_SESSION_ID -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS DISPLAY=":$display" \
    QT_QPA_PLATFORM=xcb USER="$user" LOGNAME="$user" XDG_RUNTIME_DIR="$work/runtime" \
    HOME="$work/home" WINEPREFIX="$prefix" TDV_PREFIX_TEMPLATE="$template" \
    ${fresh:+"TDV_FRESH_FOLDERS=$fresh"} \
    dbus-run-session -- sh -c 'echo "Session bus: $DBUS_SESSION_BUS_ADDRESS (a bus of its own)"
      exec "$@"' _ "$build/bench/startup_timer" "$@"
}
measure() {  # <template prefix or empty> <name> <program> <argument> ...
  local template=$1
  shift
  run_timer "$work/prefix" "$template" "" --callgrind "$work/callgrind" "$runs" "$@"
}

# The timer's lines of name=value fields as table rows: "what" names the case. When both programs
# took over a second (or the time given) to show their window, something of the machine held
# every start up (no session bus, a slow display): the wall ratios then say nothing of the
# programs, and the rows carry a warning in their place.
rows_of() {  # <what> <pair> <instruction goal> <wall goal> [ms that no start should take]
  awk -v what="$1" -v pair="$2" -v goal="$3" -v wallGoal="$4" -v slow="${5:-1000}" '
    { delete f; for (i = 1; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] } }
    f["program"] != "" { shown[f["program"]] = f["shown_ms"]; exit_[f["program"]] = f["exit_ms"]
                         kb[f["program"]] = f["peak_kb"]; ins[f["program"]] = f["instructions"] }
    f["pair"] == pair {
      split(pair, p, "/"); a = p[1]; b = p[2]
      shownRatio = f["shown"]; exitRatio = f["exit"]
      if (shown[a] + 0 > slow && shown[b] + 0 > slow) {
        shownRatio = exitRatio = "WARNING: every start took over " slow / 1000 " s"
        printf "warning: %s: both programs took over %s ms to show their window; the wall ratios are left out\n", what, slow > "/dev/stderr"
      }
      printf "%s: start to window shown (wall)\t%s ms\t%s ms (%s)\t%s\t%s\n", what, shown[a], shown[b], b, shownRatio, wallGoal
      printf "%s: start to orderly exit (wall)\t%s ms\t%s ms (%s)\t%s\t%s\n", what, exit_[a], exit_[b], b, exitRatio, wallGoal
      printf "%s: start to orderly exit (instr)\t%.1f M\t%.1f M (%s)\t%s\t%s\n", what, ins[a] / 1e6, ins[b] / 1e6, b, f["instructions"], goal
      printf "%s: peak memory\t%.1f MB\t%.1f MB (%s)\t%s\t<= 1.05\n", what, kb[a] / 1024, kb[b] / 1024, b, f["peak"]
    }'
}

echo "No settings file:"
measure "" Dornvale "$build/src/app/Dornvale" - baseline "$build/bench/startup_baseline" - |
  tee "$work/plain.txt"
rows_of "Start-up, no settings file" Dornvale/baseline "<= 1.03" "<= 1.05" <"$work/plain.txt" >>"$rows"

# The settings file as the program writes it (UTF-16LE with its mark, CR LF), holding the index
# of the look in the Options window's list.
styled="$work/styled/drive_c/users/$user/AppData/Roaming/Tarnwick Kaleth"
mkdir -p "$styled"
{
  printf '\xff\xfe'
  printf '[Dornvale Options]\r\nStyleComboBox_ItemIndex=7\r\n\r\n' | iconv -f UTF-8 -t UTF-16LE
} >"$styled/Dornvale.ini"
echo
echo "Stored look $look:"
measure "$work/styled" Dornvale "$build/src/app/Dornvale" - \
  "baseline+look" "$build/bench/startup_baseline" "$lookFile" \
  baseline "$build/bench/startup_baseline" - | tee "$work/styled.txt"
rows_of "Start-up, stored look" "Dornvale/baseline+look" "<= 1.00" "<= 1.05" <"$work/styled.txt" >>"$rows"
rows_of "Start-up, stored look" "Dornvale/baseline" "-" "-" <"$work/styled.txt" |
  grep "(instr)" >>"$rows"

# A returning user: the settings file as the program itself wrote it when it closed last time,
# here in a start of its own on this display. Nothing changes in such a run, so the program leaves
# the file alone and the row shows its start and exit without any write. A second start on the
# same file checks that: the file must keep its inode, its last-write time and its bytes.
returning=$work/returning
settings="$returning/drive_c/users/$user/AppData/Roaming/Tarnwick Kaleth/Dornvale.ini"
# The timer takes two programs at the least; the plain program writes nothing to the prefix.
startOnce() {
  run_timer "$returning" "" "$work/throwaway" 1 Dornvale "$build/src/app/Dornvale" - \
    baseline "$build/bench/startup_baseline" - >/dev/null
}
startOnce
[ -f "$settings" ] || { echo "the program wrote no settings file at its close: $settings" >&2; exit 1; }
before=$(stat -c '%i %Y.%y' "$settings")
cp "$settings" "$work/written.ini"
startOnce
echo
if [ "$(stat -c '%i %Y.%y' "$settings")" != "$before" ] || ! cmp -s "$settings" "$work/written.ini"; then
  echo "warning: a start that changed nothing wrote the settings file again" >&2
  returningWhat="Start-up, returning user (WARNING: the file was written again)"
else
  echo "A start that changed nothing left the settings file alone."
  returningWhat="Start-up, returning user"
fi
echo "Returning user, the settings file as the program wrote it:"
measure "$returning" Dornvale "$build/src/app/Dornvale" - \
  baseline "$build/bench/startup_baseline" - | tee "$work/returning.txt"
rows_of "$returningWhat" Dornvale/baseline "-" "<= 1.05" <"$work/returning.txt" >>"$rows"
echo

# The returning user again with long profile lists: the file as the program wrote it, its lists
# replaced by these (companion=entries ...), in the program's own layout, so that a start that
# changes nothing still writes nothing.
with_lists() {  # <prefix to make> <companion=entries> ...
  local folder="$1/drive_c/users/$user/AppData/Roaming/Tarnwick Kaleth"
  shift
  mkdir -p "$folder"
  {
    printf '\xff\xfe'
    iconv -f UTF-16 -t UTF-8 "$work/written.ini" | awk -v lists="$*" '
      BEGIN {
        n = split(lists, l, " ")
        for (i = 1; i <= n; i++) {
          split(l[i], kv, "="); name[i] = kv[1]; count[i] = kv[2]
          replaced["[Dornvale Options\\" kv[1] "ComboBox_Items]\r"] = 1
        }
      }
      /^\[/ { skip = ($0 in replaced) }
      !skip { print }
      END {
        for (i = 1; i <= n; i++) {
          printf "[Dornvale Options\\%sComboBox_Items]\r\n", name[i]
          for (j = 0; j < count[i]; j++) printf "Item%d=Profile %d\r\n", j, j
          printf "Count=%d\r\n\r\n", count[i]
        }
      }' | iconv -f UTF-8 -t UTF-16LE
  } >"$folder/Dornvale.ini"
}
with_lists "$work/lists1000" Kaleth=1000 Trennic=1000 Morvand=1000 Quilby=1000 Panodrel=1000
echo "Returning user, 1,000 profiles per companion:"
measure "$work/lists1000" Dornvale "$build/src/app/Dornvale" - \
  baseline "$build/bench/startup_baseline" - | tee "$work/lists1000.txt"
rows_of "Start-up, 1,000 profiles per companion" Dornvale/baseline "-" "<= 1.10" \
  <"$work/lists1000.txt" | grep -v "peak memory" >>"$rows"
echo
with_lists "$work/list100000" Kaleth=100000
echo "Returning user, one list of 100,000 entries:"
measure "$work/list100000" Dornvale "$build/src/app/Dornvale" - \
  baseline "$build/bench/startup_baseline" - | tee "$work/list100000.txt"
rows_of "Start-up, one list of 100,000 entries" Dornvale/baseline "-" "<= 1.5" \
  <"$work/list100000.txt" | grep -v "peak memory" >>"$rows"
echo

# The Windows build under Wine. Wine's prefix takes seconds to make, so it is made once in the
# build folder and kept; before every start the timer removes only the folders the program
# writes. The display is Wine's session's own, without a window manager.
win32=${TDV_WIN32_BUILD:-$(dirname "$build")/win32}
wineRow() {  # <why it was skipped>
  printf 'Start-up under Wine: start to %s (wall)\t-\t-\tskipped: %s\t<= 1.10\n' \
    "window shown" "$1" "orderly exit" "$1" >>"$rows"
  echo "The start-up under Wine is skipped: $1"
}
# Wine's own loader, not Debian's launcher script, which says on every start that the 32-bit
# half is missing.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine || true)
echo
if [ "$wineRuns" -eq 0 ]; then
  echo "The start-up under Wine is left out: no runs under Wine were asked for."
elif [ ! -f "$win32/deploy/Dornvale.exe" ] || [ ! -f "$win32/deploy-startup-baseline/startup_baseline.exe" ]; then
  wineRow "no Windows build in $win32 (cmake --preset win32)"
elif [ -z "$wine" ]; then
  wineRow "Wine is not installed"
else
  session=$PWD/tests/support/wine_session.sh
  prefix=$(realpath -m "$build/bench-wine-prefix")
  USER="$user" "$session" start "$prefix" >"$work/wine-session.log" 2>&1 ||
    { cat "$work/wine-session.log" >&2; exit 1; }
  trap '"$session" stop "$prefix" >/dev/null 2>&1; kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null; rm -rf "$work"' EXIT
  programs="$prefix/drive_c/Program Files/Tarnwick"
  rm -rf "$programs"
  mkdir -p "$programs/Dornvale" "$programs/Baseline"
  cp -r "$win32/deploy/." "$programs/Dornvale/"
  cp -r "$win32/deploy-startup-baseline/." "$programs/Baseline/"
  appData="$prefix/drive_c/users/$user/AppData"
  wineDisplay=$(cat "$prefix/.tdv-display")
  underWine() {  # <what>
    echo "Under Wine ($("$wine" --version)), display :$wineDisplay, $1:"
    env -u WAYLAND_DISPLAY -u WINEPATH DISPLAY=":$wineDisplay" USER="$user" \
      WINEPREFIX="$prefix" HOME="$prefix/home" WINEDEBUG=-all \
      WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
      TDV_FRESH_FOLDERS="$appData/Roaming/Tarnwick Kaleth:$appData/Local/Tarnwick Dornvale" \
      "$build/bench/startup_timer" "$wineRuns" \
      Dornvale.exe "$wine" 'C:\Program Files\Tarnwick\Dornvale\Dornvale.exe' \
      baseline.exe "$wine" 'C:\Program Files\Tarnwick\Baseline\startup_baseline.exe' |
      tee "$work/wine.txt"
    # A start under Wine takes most of a second on any machine; five would mean a stuck one.
    rows_of "Start-up under Wine, $1" Dornvale.exe/baseline.exe "-" "<= 1.10" 5000 \
      <"$work/wine.txt" | grep "(wall)" >>"$rows"
  }
  # Without a window manager Wine waits up to two seconds for each hidden window to be withdrawn,
  # which weighs on both programs' exit alike; a desktop has one, and there it does not wait.
  underWine "no window manager"
  if command -v openbox >/dev/null; then
    DISPLAY=":$wineDisplay" openbox >/dev/null 2>&1 &
    wm=$!
    echo
    underWine "window manager openbox"
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
  fi
fi
