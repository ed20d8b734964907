#!/usr/bin/env bash
# An archive dragged from another program onto the main window over the X drag-and-drop
# protocol opens the import window, and Return imports it.
#   drop_archive.sh PROGRAM XDND_DRAG
source "$(dirname "$0")/support/session.bash"
drag=$(realpath "$2")
mkdir -p "$live"
python3 - "$work/Dragged.dornvale" <<'PY'
import hashlib, sys, zipfile
data = b"dragged in"
manifest = ("Tarnwick Dornvale archive 1\nprogram\tTarnwick Dornvale\nversion\t6.14.0.0\n"
            "date\t2026-12-26T00:00:00Z\nprofile\tKaleth\tDragged\n"
            f"file\tKaleth.ini\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\n")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("manifest.txt", manifest)
    z.writestr("Kaleth/Dragged/Kaleth.ini", data)
PY
imported() { [ "$(cat "$live/Profiles/Kaleth/Dragged/Kaleth.ini" 2>/dev/null)" = "dragged in" ]; }

start_program
"$drag" "$wid" "$work/Dragged.dornvale" || fail "the drop did not go through"
import=$(timeout 20 xdotool search --sync --onlyvisible --name '^Import - Dragged\.dornvale$' |
  head -1) || fail "the dropped archive opened no import window: $(cat "$work/app.log")"
xdotool windowfocus --sync "$import"
# Enter on a row changes its tick; Alt+I is the Import button.
xdotool key alt+i
wait_until 10 "the dropped archive was not imported" imported
xdotool windowfocus --sync "$wid"
exit_by_menu
echo "ok: an archive dropped on the window over XDND was shown and imported"
