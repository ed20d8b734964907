#!/usr/bin/env bash
# An archive opened from the file manager starts the program with its path as the one argument:
# the window comes up with the import window over it, and importing adds the profile to the
# page's list with its files.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
archive="$work/Work.dornvale"
python3 - "$archive" <<'PY'
import hashlib, sys, zipfile
data = b"from the archive"
manifest = ("Tarnwick Dornvale archive 1\nprogram\tTarnwick Dornvale\nversion\t6.14.0.0\n"
            "date\t2026-12-26T00:00:00Z\nprofile\tKaleth\tWork\n"
            f"file\tKaleth.ini\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\n")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("manifest.txt", manifest)
    z.writestr("Kaleth/Work/Kaleth.ini", data)
PY
imported() { [ "$(cat "$live/Profiles/Kaleth/Work/Kaleth.ini" 2>/dev/null)" = "from the archive" ]; }
listed() { settings | grep -A2 -x '\[Dornvale Options\\KalethComboBox_Items\]' | grep -qx 'Item0=Work'; }

"$exe" "$archive" >"$work/app.log" 2>&1 &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' | head -1) ||
  fail "no main window: $(cat "$work/app.log")"
import=$(timeout 20 xdotool search --sync --onlyvisible --name '^Import - Work\.dornvale$' | head -1) ||
  fail "the archive opened no import window: $(cat "$work/app.log")"
xdotool windowfocus --sync "$import"
xdotool key Return
wait_until 10 "the profile was not imported" imported
wait_until 10 "the imported profile is not in the stored list" listed
[ "$(cat "$live/Kaleth.ini")" = "live settings" ] || fail "the import changed a live file"
xdotool windowfocus --sync "$wid"
exit_by_menu
echo "ok: an archive given as the one argument was shown and imported"
