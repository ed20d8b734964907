#!/usr/bin/env bash
# An archive opened from the file manager starts the program with its path as the one argument:
# the window comes up with the import window over it, and importing adds the profile to the
# page's list with its files. Opened while that window runs, the archive goes to it: its import
# window opens there, and the second start ends.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
# make_archive PROFILE: $work/PROFILE.dornvale, holding Kaleth's profile of that name.
make_archive() {
  python3 - "$work/$1.dornvale" "$1" <<'PY'
import hashlib, sys, zipfile
data = b"from the archive"
manifest = ("Tarnwick Dornvale archive 1\nprogram\tTarnwick Dornvale\nversion\t6.14.0.0\n"
            f"date\t2026-12-26T00:00:00Z\nprofile\tKaleth\t{sys.argv[2]}\n"
            f"file\tKaleth.ini\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\n")
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("manifest.txt", manifest)
    z.writestr(f"Kaleth/{sys.argv[2]}/Kaleth.ini", data)
PY
}
make_archive Work
make_archive Second
archive="$work/Work.dornvale"
imported() { [ "$(cat "$live/Profiles/Kaleth/$1/Kaleth.ini" 2>/dev/null)" = "from the archive" ]; }
listed() {
  settings | grep -A3 -x '\[Dornvale Options\\KalethComboBox_Items\]' | grep -qx "$1"
}

"$exe" "$archive" >"$work/app.log" 2>&1 &
app_pid=$!
wid=$(timeout 20 xdotool search --sync --onlyvisible --name '^Tarnwick Dornvale$' | head -1) ||
  fail "no main window: $(cat "$work/app.log")"
import=$(timeout 20 xdotool search --sync --onlyvisible --name '^Import - Work\.dornvale$' | head -1) ||
  fail "the archive opened no import window: $(cat "$work/app.log")"
xdotool windowfocus --sync "$import"
# Enter on a row changes its tick; Alt+I is the Import button.
xdotool key alt+i
wait_until 10 "the profile was not imported" imported Work
wait_until 10 "the imported profile is not in the stored list" listed Item0=Work
[ "$(cat "$live/Kaleth.ini")" = "live settings" ] || fail "the import changed a live file"

# The second archive, opened while the window runs, from another folder.
(cd / && timeout 20 "$exe" "${work#/}/Second.dornvale" >"$work/second.log" 2>&1) ||
  fail "the second start ended with $?: $(cat "$work/second.log")"
import=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$app_pid" \
  --name '^Import - Second\.dornvale$' | head -1) ||
  fail "the running copy opened no import window: $(cat "$work/app.log")"
xdotool windowfocus --sync "$import"
# Enter on a row changes its tick; Alt+I is the Import button.
xdotool key alt+i
wait_until 10 "the handed archive was not imported" imported Second
wait_until 10 "the handed archive is not in the stored list" listed Item1=Second
xdotool windowfocus --sync "$wid"
exit_by_menu
echo "ok: an archive given as the one argument was shown and imported, also by a running copy"
