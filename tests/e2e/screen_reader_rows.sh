#!/usr/bin/env bash
# What Orca says of the rows of the lists and of a caption stored by an earlier run: a start
# reads the stored caption; Compare reads its own profile rows as the arrows walk them, a
# profile found on disk alone among them; Enter on a row goes to its files without closing the
# window; an Import tick is spoken as it is given and taken. Orca runs with no voice and its
# utterances are read from its speech log.
source "$(dirname "$0")/support/orca.bash"

mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
for step in "save Kaleth Work" "save Kaleth Night" "load Kaleth Work"; do
  # shellcheck disable=SC2086
  "$exe" $step >>"$work/commands.log" 2>&1 || fail "$step ended with $?: $(cat "$work/commands.log")"
done
mkdir -p "$live/Profiles/Kaleth/Extra"
printf 'extra' >"$live/Profiles/Kaleth/Extra/Kaleth.ini"
python3 - "$work/Two.dornvale" <<'PY'
import hashlib, sys, zipfile
data = b"from the archive"
manifest = ("Tarnwick Dornvale archive 1\nprogram\tTarnwick Dornvale\nversion\t6.14.0.0\n"
            "date\t2026-12-26T00:00:00Z\n")
for name in ("Spring", "Autumn"):
    manifest += (f"profile\tKaleth\t{name}\n"
                 f"file\tKaleth.ini\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\n")
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("manifest.txt", manifest)
    for name in ("Spring", "Autumn"):
        z.writestr(f"Kaleth/{name}/Kaleth.ini", data)
PY

start_program
xdotool windowfocus --sync "$wid"
wait_until 20 "Orca did not read the window; it said: $(heard)" said "Kaleth page tab list"
# The caption that the command line stored is the frame's name, as the screen shows it.
key Tab "Current Profile: Work panel"
said "Saved Profiles: combo box" || fail "the list was not read after its frame: $(heard)"

# Compare opens on its first profile row and reads it.
mark=$(wc -l <"$speech")
xdotool key alt+t c
wait_until 20 "Compare did not read its first row; it said: $(heard)" said "Work."
said "Saved profiles of Kaleth and the live files tree" || fail "Compare's list unnamed: $(heard)"
key Down "Night."
key Down "Extra."
said "Differs from the live files; found on disk, not in the list." ||
  fail "the unlisted profile's state was not read: $(heard)"
! said "Files of the selected profile" || fail "the arrows were read in the files list: $(heard)"
key Return "Kaleth.ini."
said "Files of the selected profile tree" || fail "Enter did not go to the files: $(heard)"
second_window_up || fail "Enter on a row closed Compare"
xdotool key Escape
wait_until 10 "Escape did not close Compare" eval '! second_window_up'

# Import: a tick is read with its row and told when it changes, by Space and by Enter.
exec 4>"$work/import.log"
"$exe" "$work/Two.dornvale" >&4 2>&1 || fail "the hand-over of the archive ended with $?"
mark=0
wait_until 20 "Import did not read its first row; it said: $(heard)" said "Spring, ticked."
key Down "Autumn, ticked."
key space "notification Autumn, not ticked"
key Return "notification Autumn, ticked"
second_window_up || fail "Enter on a row closed Import"
key space "notification Autumn, not ticked"
key Tab "Import push button"
key Return "notification Imported 'Spring' for Kaleth"
[ -e "$live/Profiles/Kaleth/Spring/Kaleth.ini" ] || fail "Spring was not imported"
[ ! -e "$live/Profiles/Kaleth/Autumn" ] || fail "Autumn was imported without its tick"
echo "ok: Orca read the stored caption, Compare's own rows and Import's ticks"
