#!/usr/bin/env bash
# The window's place under display scaling, on a 1024 x 768 Xvfb: the settings file holds the
# X server's own pixels and the real pixels per inch (120 at 125 %), as the Windows program
# writes them, and a place stored at another setting is not applied.
source "$(dirname "$0")/support/session.bash"

# The window's corner and size as the X server has them; the window gets the keyboard, for
# File, Exit afterwards.
geometry() {
  xdotool windowfocus --sync "$wid"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  echo "$X,$Y,$((X + WIDTH)),$((Y + HEIGHT))"
}
store() {
  mkdir -p "$live"
  { printf '\xff\xfe'; printf '%s\r\n' "$@" | iconv -f UTF-8 -t UTF-16LE; } >"$ini"
}

# Scaled by Qt's own factor: what is written is what the X server shows.
export QT_SCALE_FACTOR=1.25
start_program
place=$(geometry)
exit_by_menu
unset QT_SCALE_FACTOR
text=$(settings)
grep -qx 'PixelsPerInch=120' <<<"$text" || fail "not the real pixels per inch: $text"
grep -qx "NormPos(1024x768)=$place" <<<"$text" ||
  fail "the place is not in the X server's pixels ($place): $text"

# Scaled by the font setting, as a desktop at 125 % is: a file of the Windows program at 125 %
# puts the window where it says.
store '[Dornvale Options]' 'Flags=0' 'PixelsPerInch=120' 'NormPos(1024x768)=100,120,560,395'
export QT_FONT_DPI=120
start_program
place=$(geometry)
exit_by_menu
unset QT_FONT_DPI
[ "$(cut -d, -f1,2 <<<"$place")" = "100,120" ] || fail "a place stored at 125 % was not applied: $place"

# The same file at 100 %: the window opens centred instead.
store '[Dornvale Options]' 'Flags=0' 'PixelsPerInch=120' 'NormPos(1024x768)=100,120,560,395'
start_program
place=$(geometry)
exit_by_menu
[ "$(cut -d, -f1,2 <<<"$place")" != "100,120" ] || fail "a place stored at 125 % was applied at 100 %"
grep -qx 'PixelsPerInch=96' <<<"$(settings)" || fail "not 96 at 100 %: $(settings)"
echo "ok: places are stored and compared in the X server's pixels with the real pixels per inch"
