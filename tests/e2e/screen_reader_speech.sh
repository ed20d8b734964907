#!/usr/bin/env bash
# What the screen reader Orca says while a profile is saved and deleted by the keyboard alone:
# the result of Save Profile and the text of the Delete question must be spoken. Orca runs with no
# voice and its utterances are read from its speech log. Without Orca, the AT-SPI bus or
# dbus-run-session the test is skipped.
source "$(dirname "$0")/support/orca.bash"

mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"
start_program
# Orca reads the window once it has the focus, the tab bar first.
xdotool windowfocus --sync "$wid"
wait_until 20 "Orca did not read the window; it said: $(heard)" said "Kaleth page tab list"
# Tab order: the profile list, the name field, then the buttons that are on.
key Tab "Saved Profiles: combo box"
key Tab "Profile Name: text"
xdotool type Work
key Tab "Save Profile push button"
key space "notification Saved 'Work'"

key shift+Tab "Saved Profiles: combo box"
key Down "notification Work"
key Tab "Profile Name: text"
key Tab "Load Profile push button"
key Tab "Save Profile push button"
key Tab "Delete Profile push button"
key space "Are you sure you want to delete selected profile ?"
key Return "notification Deleted 'Work'"
[ ! -e "$live/Profiles/Kaleth/Work" ] || fail "the profile Work is still there"
# The program is ended on the way out; how it is left is tested elsewhere.
echo "ok: Orca spoke the result of Save Profile and the Delete question"
