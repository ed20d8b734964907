#!/usr/bin/env bash
# Draws the program's icon and writes every image the builds use. The results are committed, so a
# build needs neither ImageMagick nor icoutils; run this again only to change the artwork.
#   hicolor/<n>x<n>/apps/example.tarnwick.dornvale.png   Linux icon theme
#   window/<n>.bgra                              the window icon as plain pixels, 16 to 64
#   ../windows/Dornvale.ico                      MAINICON: 8 sizes in 3 colour depths
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The artwork on a 1024-pixel canvas: a deep blue tile holding a fan of three profile cards, the
# front one with a folder tab and written lines.
draw() {
  convert -size 1024x1024 gradient:'#2f8fb3-#0d3a52' \
    \( -size 1024x1024 xc:none -fill white -draw 'roundrectangle 48,48 975,975 170,170' \) \
    -alpha set -compose DstIn -composite -compose Over \
    -fill '#f2c14e' -stroke '#0b2c3d' -strokewidth 18 \
    -draw 'push graphic-context translate 512,530 rotate -16 roundrectangle -230,-290 230,290 46,46 pop graphic-context' \
    -fill '#f08a4b' \
    -draw 'push graphic-context translate 512,540 rotate -6 roundrectangle -230,-290 230,290 46,46 pop graphic-context' \
    -fill '#fbf3d5' \
    -draw 'push graphic-context translate 520,556 roundrectangle -230,-290 230,290 46,46 pop graphic-context' \
    -fill '#0b2c3d' -stroke none \
    -draw 'roundrectangle 330,236 520,300 22,22' \
    -draw 'roundrectangle 352,420 688,470 25,25' \
    -draw 'roundrectangle 352,540 688,590 25,25' \
    -draw 'roundrectangle 352,660 588,710 25,25' \
    "$1"
}
draw "$work/big.png"

sizes=(16 20 24 32 40 48 64 256)
for n in "${sizes[@]}" 96 128; do
  mkdir -p "hicolor/${n}x${n}/apps"
  # Small sizes lose the thin strokes in a plain resize; a sharper filter keeps the cards apart.
  filter=Lanczos
  ((n <= 32)) && filter=Catrom
  convert "$work/big.png" -filter "$filter" -resize "${n}x${n}" -strip \
    "PNG32:hicolor/${n}x${n}/apps/example.tarnwick.dornvale.png"
done

mkdir -p window
for n in 16 24 32 48 64; do
  convert "hicolor/${n}x${n}/apps/example.tarnwick.dornvale.png" -depth 8 "BGRA:window/$n.bgra"
done

ico_args=()
for n in "${sizes[@]}"; do
  src="hicolor/${n}x${n}/apps/example.tarnwick.dornvale.png"
  if ((n == 256)); then
    ico_args+=(-r "$src")
  else
    ico_args+=(-b 32 "$src")
  fi
  # Palette images for old colour depths, flattened on white where transparency cannot be kept.
  convert "$src" -background white -alpha remove -colors 256 "PNG8:$work/$n-8.png"
  convert "$src" -background white -alpha remove -colors 16 "PNG8:$work/$n-4.png"
  ico_args+=(-b 8 "$work/$n-8.png" -b 4 "$work/$n-4.png")
done
mkdir -p ../windows
icotool -c -o ../windows/Dornvale.ico "${ico_args[@]}"
icotool -l ../windows/Dornvale.ico | wc -l
