#!/usr/bin/env bash
# Renders the README's pictures into docs/ with ifsmorph-export: one image per
# parameter file in samples/ as the window draws it and as a density still,
# and a strip of frames across one transition of the morph.
# usage: scripts/gallery.sh PATH/TO/ifsmorph-export
set -euo pipefail
exporter=$(realpath "$1")
cd "$(dirname "$0")/.."
mkdir -p docs

for file in samples/*.ifs; do
  name=$(basename "$file" .ifs)
  # The window's look only of the sets the window draws whole (two maps).
  if [ "$(grep -c '^ *[0-9]' "$file")" -le 3 ]; then "$exporter" "$file" --size 300x300 -o "docs/$name.png"; fi
  "$exporter" "$file" --size 800x800 --quality 2000 --depth 8 -o "docs/density-$name.png"
  # The exporter deflates for speed; the README's copies are worth the time.
  if command -v optipng > /dev/null; then optipng -quiet -o2 "docs/density-$name.png"; fi
done

# Frames 200 to 300: the Levy C curve (the third keyframe) winding into the spiral.
for frame in 200 220 240 260 280 300; do
  "$exporter" samples/list.txt --frame "$frame" --size 160x160 -o "docs/morph-$frame.png"
done

# The tone options, one strip each: the maple leaf, each value on its own and
# every other option at its default.
tone() {
  local option=$1
  shift
  for value in "$@"; do
    "$exporter" samples/leaf.ifs --size 160x160 --quality 500 --depth 8 "--$option" "$value" \
      -o "docs/tone-$option-$value.png"
  done
}
tone brightness 0.5 1 2 4
tone exposure 2 6.5 20 200
tone contrast 1 1.5 2 3
tone gamma 2 3 4 6
tone gamma-threshold 0 0.01 0.1 0.3
tone vibrancy 0 0.5 1
tone highlight 0 1 10
