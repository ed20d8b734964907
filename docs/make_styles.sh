#!/usr/bin/env bash
# Draws the main window and the Options window in each of the eleven styles and puts them on one
# sheet, docs/styles.png. Needs the dev build and ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
TDV_STYLE_SHOTS=$shots QT_QPA_PLATFORM=offscreen build/dev/tests/ui/styles_test \
  windowsDrawnInEveryStyle >/dev/null
names=("Windows" "Windows10" "Windows10 Blue" "Windows10 Dark" "Windows10 Green"
  "Windows10 Purple" "Windows10 SlateGray" "Windows11 Modern Dark" "Windows11 Modern Light"
  "Windows11 Polar Dark" "Windows11 Polar Light")
tiles=()
for k in "${!names[@]}"; do
  tag=$(printf '%02d' "$k")
  convert "$shots/$tag-main.png" -background none -gravity center \
    \( "$shots/$tag-options.png" \) -append -bordercolor none -border 0x0 "$shots/$tag-tile.png"
  tiles+=(-label "${names[$k]}" "$shots/$tag-tile.png")
done
montage "${tiles[@]}" -tile 4x -geometry +10+10 -background '#9aa0a6' -fill black \
  -font DejaVu-Sans -pointsize 14 -depth 8 -strip docs/styles.png
echo "docs/styles.png"
