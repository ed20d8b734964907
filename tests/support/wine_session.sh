#!/usr/bin/env bash
# Runs the Windows test programs under Wine, in a throwaway prefix inside the build tree and on a
# virtual display of their own, so nothing of a real Wine user is touched or shown.
#   wine_session.sh start PREFIX [DIR...] create the prefix (once), start its server and display;
#                                         the programs find their DLLs in the DIRs (Qt, mingw)
#   wine_session.sh run PREFIX EXE ARGS   run one Windows program in that session
#   wine_session.sh console PREFIX EXE ARGS
#                                         the same with a console of its own, as a program started
#                                         from a command prompt has (its code pages, `chcp`); what
#                                         it shows there is dropped, so it writes to files
#   wine_session.sh stop PREFIX           end every Wine process of the prefix, and the display
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 start|run|stop PREFIX [EXE ARGS...]" >&2; exit 2; }
cmd=$1
prefix=$(realpath -m "$2")
shift 2

export WINEPREFIX=$prefix
# Wine links the profile's Desktop, Documents, Templates and the like to the home folder. An empty
# home of its own keeps the tests' tree walks and deletions away from the real one.
export HOME=$prefix/home
export WINEDEBUG=-all
# No Mono or Gecko installers: the tests need neither, and they would ask on a display. No menu
# builder: a shortcut a test makes must not become a desktop entry of the Linux side.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
display_file=$prefix/.tdv-display
dll_path_file=$prefix/.tdv-dll-path
xvfb_pid_file=$prefix/.tdv-xvfb.pid

stop_display() {
  local pid
  pid=$(cat "$xvfb_pid_file" 2>/dev/null) || return 0
  # Only the display this script started, not some other process that got its number.
  if [ -n "$pid" ] && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q '^Xvfb '; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$xvfb_pid_file" "$display_file"
}

case $cmd in
  start)
    if [ ! -f "$prefix/.tdv-ready" ]; then
      # A prefix whose set-up was cut short is made again from nothing.
      "$wineserver" -k 2>/dev/null || true
      rm -rf "$prefix"
      mkdir -p "$prefix" "$HOME"
      echo "Creating the Wine prefix $prefix"
      timeout 280 "$wine" wineboot -i </dev/null >"$prefix/.tdv-wineboot.log" 2>&1 || {
        cat "$prefix/.tdv-wineboot.log" >&2
        exit 1
      }
      # Every Windows since Vista has Segoe UI, the programs' font; Wine has none, and Qt would
      # fall back to a serif face of other sizes. Wine's own Tahoma stands in under that name;
      # it is put among the prefix's fonts, as Debian's Wine does not offer its own to programs.
      cp /usr/share/wine/fonts/tahoma*.ttf "$prefix/drive_c/windows/Fonts/" 2>/dev/null || true
      "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' \
        /v "Segoe UI" /t REG_SZ /d Tahoma /f </dev/null >>"$prefix/.tdv-wineboot.log" 2>&1
      "$wineserver" -w
      touch "$prefix/.tdv-ready"
    fi
    # Whatever an interrupted earlier run left in this prefix goes first: its server and
    # services would still talk to a display that is gone.
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    stop_display
    # Xvfb picks a free display and writes its number to descriptor 3.
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 1024x768x24 3>"$display_file" \
      </dev/null >"$prefix/.tdv-xvfb.log" 2>&1 &
    echo $! >"$xvfb_pid_file"
    for _ in $(seq 100); do
      [ -s "$display_file" ] && break
      sleep 0.1
    done
    [ -s "$display_file" ] || { echo "Xvfb did not start" >&2; cat "$prefix/.tdv-xvfb.log" >&2; exit 1; }
    # One server and one set of Wine's own services for the whole run, so the programs do not
    # each wait for them. Started here with no standard handles: services started by a test
    # program would inherit its output pipe and keep ctest waiting for that pipe to close.
    export DISPLAY=:$(cat "$display_file")
    "$wineserver" -p </dev/null >/dev/null 2>&1
    # The Windows search path for DLLs, as Windows paths on Wine's drive for the root folder.
    dll_path=
    for dir in "$@"; do dll_path+="Z:${dir//\//\\};"; done
    printf '%s' "$dll_path" >"$dll_path_file"
    timeout 120 "$wine" wineboot </dev/null >/dev/null 2>&1
    echo "Wine prefix $prefix, display :$(cat "$display_file")"
    ;;
  run | console)
    if [ -s "$display_file" ]; then
      export DISPLAY=:$(cat "$display_file")
    else
      unset DISPLAY
    fi
    unset WAYLAND_DISPLAY
    # The test support deletes files in the roaming folder only where this is set.
    export TDV_THROWAWAY_USER_PROFILE=1
    # A console runs batch files, whose commands cmd finds on the Windows path; Wine's cmd stops
    # its search at the empty entry that the DLL folders would leave in it, so `chcp` would not be
    # found. The programs run there find their DLLs beside them.
    if [ -s "$dll_path_file" ] && [ "$cmd" = run ]; then export WINEPATH=$(cat "$dll_path_file"); fi
    # Wine hands no QT_ variable of the Linux side to Windows programs, only WINEQT_ ones, without
    # the WINE. Qt Test writes its log to the debugger unless told that standard error counts.
    export WINEQT_FORCE_STDERR_LOGGING=1
    if [ "$cmd" = console ]; then
      # Wine gives a program a console when it starts on a terminal.
      exec script -qefc "$(printf '%q ' "$wine" "$@")" /dev/null </dev/null >/dev/null
    fi
    # The program writes to files of its own, which are passed on as they grow and end with the
    # program. Wine hands a program's standard handles on to the services it starts when the
    # session's are not running (they may have ended, or not be up yet), and a service that held
    # ctest's pipe would keep ctest waiting for it to close long after the program ended.
    out=$(mktemp)
    err=$(mktemp)
    trap 'rm -f "$out" "$err"' EXIT
    "$wine" "$@" 0<&0 >"$out" 2>"$err" &
    child=$!
    # Each stops once the program has ended and the rest of its file is shown.
    tail --pid="$child" -s 0.05 -f -n +1 "$out" &
    tail --pid="$child" -s 0.05 -f -n +1 "$err" >&2 &
    # A timeout or an interrupt ends the program, as it did when the program ran in this process.
    trap 'kill -TERM "$child" 2>/dev/null' TERM INT
    status=0
    wait "$child" || status=$?
    # A trapped signal ends the wait early; the program's own status comes when it has ended.
    while kill -0 "$child" 2>/dev/null; do
      status=0
      wait "$child" || status=$?
    done
    wait
    exit "$status"
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    stop_display
    ;;
  *)
    echo "unknown command $cmd" >&2
    exit 2
    ;;
esac
