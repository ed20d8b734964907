#!/usr/bin/env bash
# Draws the drop-down chevrons of the style definitions: dark ones for the light looks, light ones
# for the dark looks, each with its greyed twin for disabled lists. Needs ImageMagick.
set -euo pipefail
cd "$(dirname "$0")"
chevron() {  # name colour
  convert -size 10x6 xc:none -stroke "$2" -strokewidth 1.4 -fill none \
    -draw "polyline 1,1 5,5 9,1" -define png:exclude-chunks=date,time "$1.png"
}
chevron down-dark '#1a1a1a'
chevron down-dark-disabled '#6b6b6b'
chevron down-light '#f2f2f2'
chevron down-light-disabled '#a6a6a6'
