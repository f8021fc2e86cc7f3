#!/usr/bin/env bash
# Renders the icon's PNG sizes from zindrel.svg; run it after changing the
# SVG and commit the result (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" zindrel.svg -o "zindrel-$size.png"
done
