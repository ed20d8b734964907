#!/usr/bin/env bash
# Draws the About window's picture: a tarn in a valley at dusk, with the program's name.
# The JPEG beside this script is its output; run it again after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
sans=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
convert -size 443x253 gradient:'#1d2b53'-'#e8a15a' \
  -fill '#2f3f6e' -draw 'polygon 0,150 60,105 120,135 185,88 250,128 320,80 380,118 443,96 443,253 0,253' \
  -fill '#24325a' -draw 'polygon 0,175 70,140 150,165 230,130 300,160 370,135 443,158 443,253 0,253' \
  -fill '#18223f' -draw 'polygon 0,200 90,178 180,196 260,172 350,194 443,180 443,253 0,253' \
  -fill '#6f86b8' -draw 'ellipse 221,214 150,18 0,360' \
  -fill '#9fb3da' -draw 'ellipse 221,212 110,8 0,360' \
  -fill '#f6d7a0' -draw 'rectangle 322,207 350,208' -draw 'rectangle 330,213 344,214' \
  -fill '#f6d7a0' -draw 'circle 378,48 378,61' \
  -fill '#ffffff' -font "$font" -pointsize 30 -gravity northwest -annotate +22+18 'Tarnwick Dornvale' \
  -fill '#f3e6cf' -font "$sans" -pointsize 12 -annotate +24+58 'Profiles for the Tarnwick image suite' \
  -quality 90 -strip about.jpg
