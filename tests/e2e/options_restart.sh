#!/usr/bin/env bash
# Two runs of the program on its own Xvfb with a throwaway Wine prefix. The first starts in the
# system's own look, opens Tools, Options, steps down the style list by keyboard, answers the
# restart question with Esc twice and with Enter on "Windows10 Dark", and so ends. The settings
# file then holds the new index beside the main window's place and captions. The second run is
# dark from its first picture on.
source "$(dirname "$0")/support/session.bash"

start() {
  start_program
  xdotool windowfocus --sync "$wid"
}
# The mean brightness of a window, 0 (black) to 1 (white).
brightness() { import -window "$1" png:- | convert - -colorspace Gray -format '%[fx:mean]' info:; }
wait_window() {
  timeout 10 xdotool search --sync --onlyvisible --name "$1" | head -1 || fail "no window titled $1"
}
no_question_up() { ! xdotool search --onlyvisible --name '^Confirm$' >/dev/null 2>&1; }

# First run: no settings file; the system's own, light look.
start
awk -v b="$(brightness "$wid")" 'BEGIN { exit !(b > 0.7) }' || fail "the first run is not light"
xdotool key alt+t
wait_until 5 "the Tools menu did not open" second_window_up
xdotool key Return
options=$(wait_window '^Options$')
for answer in Escape Escape Return; do
  # Real key presses to the focused window: events sent to a named window are dropped at times
  # once a message box has come and gone.
  xdotool windowfocus --sync "$options"
  xdotool key Down
  xdotool windowfocus --sync "$(wait_window '^Confirm$')"
  xdotool key "$answer"
  [ "$answer" = Return ] || wait_until 5 "the restart question stayed after $answer" no_question_up
done
wait_until 5 "the program did not end after OK" program_ended
wait "$app_pid" || fail "the program ended with status $?"
app_pid=
text=$(settings)
grep -qx 'StyleComboBox_ItemIndex=3' <<<"$text" || fail "the new index is not stored: $text"
grep -qx 'NormPos=.*' <<<"$text" || fail "the main window's place is not stored: $text"
grep -qx 'KalethGroupBox_Caption=' <<<"$text" || fail "the captions are not stored: $text"

# Second run: dark at once.
start
awk -v b="$(brightness "$wid")" 'BEGIN { exit !(b < 0.3) }' || fail "the second run is not dark"
exit_by_menu
grep -qx 'StyleComboBox_ItemIndex=3' <<<"$(settings)" || fail "the index was lost: $(settings)"
echo "ok: the picked style was stored by the restart answer and in force at the next start"
