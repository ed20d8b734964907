#!/usr/bin/env bash
# Two copies of the program on one Wine prefix, started with different homes and runtime folders
# on displays of their own, so that both run. A saves A1, B saves B1 and quits, A saves A2: the
# settings file lists all three. Then both save 40 profiles at the same time: every entry is in the
# file, and in each window, which is shown by letting each copy's close write its list into a
# file that holds none.
source "$(dirname "$0")/support/session.bash"
mkdir -p "$live"
printf 'live settings' >"$live/Kaleth.ini"

second_xvfb= a_pid= b_pid=
cleanup() {
  for pid in "$a_pid" "$b_pid" "$second_xvfb" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
exec 3>"$work/display2"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb2.log" 2>&1 &
second_xvfb=$!
exec 3>&-
wait_until 10 "the second Xvfb did not start: $(cat "$work/xvfb2.log")" test -s "$work/display2"
display_a=$DISPLAY display_b=:$(head -1 "$work/display2")
mkdir -p "$work/home-b" "$work/run-b" && chmod 700 "$work/run-b"

# Runs a command as seen from one copy: its display and its main window.
on() {
  local copy=$1
  shift
  if [ "$copy" = a ]; then DISPLAY=$display_a wid=$wid_a "$@"; else DISPLAY=$display_b wid=$wid_b "$@"; fi
}
start_a() {
  DISPLAY=$display_a start_program
  a_pid=$app_pid wid_a=$wid app_pid=
}
start_b() {
  DISPLAY=$display_b HOME=$work/home-b XDG_RUNTIME_DIR=$work/run-b start_program
  b_pid=$app_pid wid_b=$wid app_pid=
}
# Ends a copy by File, Exit, as session.bash does for the one copy.
exit_copy() {
  local copy=$1 pid
  [ "$copy" = a ] && pid=$a_pid || pid=$b_pid
  app_pid=$pid
  on "$copy" click_control name  # the window takes the keys, also after a box went
  on "$copy" exit_by_menu
  [ "$copy" = a ] && a_pid= || b_pid=
}
save_as() {
  local copy=$1 name=$2
  on "$copy" click_control name
  on "$copy" xdotool type --delay 20 "$name"
  on "$copy" click_control save
  wait_until 10 "$copy did not save $name" test -d "$live/Profiles/Kaleth/$name"
}
kaleth_items() {
  settings | awk '/^\[/ { s = ($0 == "[Dornvale Options\\KalethComboBox_Items]") }
                  s && /^Item[0-9]+=/ { sub(/^Item[0-9]+=/, ""); print }'
}
# Every name is listed once in the file's Kaleth list, and nothing else.
lists_exactly() {
  local items
  items=$(kaleth_items)
  [ "$(sort <<<"$items")" = "$(printf '%s\n' "$@" | sort)" ]
}
# A settings file as another program would leave it: no Kaleth list, so a close writes the
# window's own list whole.
write_without_list() {
  { printf '\xff\xfe'; printf '[Dornvale Options]\r\nStyleComboBox_ItemIndex=0\r\n\r\n' |
    iconv -f UTF-8 -t UTF-16LE; } >"$work/next.ini"
  mv "$work/next.ini" "$ini"
}

start_a
start_b
save_as a A1
wait_until 10 "A1 is not in the file: $(settings)" lists_exactly A1
save_as b B1
wait_until 10 "B1 is not in the file: $(settings)" lists_exactly A1 B1
exit_copy b
save_as a A2
wait_until 10 "the file lost an entry: $(kaleth_items | tr '\n' ' ')" lists_exactly A1 B1 A2

# Forty Saves in each copy at the same time.
start_b
names=(A1 B1 A2)
for i in $(seq -w 1 40); do names+=("A$i-x" "B$i-x"); done
(for i in $(seq -w 1 40); do save_as a "A$i-x"; done) &
saving_a=$!
(for i in $(seq -w 1 40); do save_as b "B$i-x"; done) &
saving_b=$!
wait "$saving_a" || fail "copy A could not save its profiles"
wait "$saving_b" || fail "copy B could not save its profiles"
wait_until 10 "the file does not list every profile once: $(kaleth_items | tr '\n' ' ')" \
  lists_exactly "${names[@]}"

# Each window shows what the other wrote: an operation starts from the file, so a Reset that is
# refused brings the window up to date without changing anything.
for copy in a b; do
  on "$copy" click_control reset
  app_pid=$([ "$copy" = a ] && echo "$a_pid" || echo "$b_pid")
  wait_until 5 "$copy asked nothing at Reset Config" on "$copy" second_window_up
  on "$copy" xdotool key Escape
  wait_until 5 "$copy's question did not go" on "$copy" eval '! second_window_up'
  app_pid=
done
for copy in a b; do
  write_without_list
  exit_copy "$copy"
  lists_exactly "${names[@]}" ||
    fail "$copy's window did not list every profile: $(kaleth_items | tr '\n' ' ')"
done
echo "ok: two copies on one prefix kept each other's entries, in the file and in both windows"
