#!/usr/bin/env bash
# Makes a viewer folder of your own that no build or clean touches: the viewer
# (and the exporter, when given) as links to the built programs (the link's
# folder is the viewer's start-up folder, and every rebuild reaches them), a
# copy of the bundled keyframes and its own list.txt. Files already there are
# kept: running it again never overwrites your keyframes or your list.
# usage: scripts/make-folder.sh PATH/TO/ifsmorph DIR [PATH/TO/ifsmorph-export]
set -euo pipefail
dir=$2
samples=$(dirname -- "$0")/../samples
mkdir -p -- "$dir"
# DIR is a path whatever it holds: -- ends every tool's options before it.
link() {
  local exe
  exe=$(realpath -- "$1")
  if [ -e "$dir/$2" ] && [ ! -L "$dir/$2" ]; then
    printf 'make folder: %s/%s is there and is not a link; leaving it\n' "$dir" "$2" >&2
    exit 1
  fi
  ln -sfn -- "$exe" "$dir/$2"
}
link "$1" ifsmorph
if [ $# -ge 3 ] && [ -e "$3" ]; then link "$3" ifsmorph-export; fi
for file in "$samples"/*.ifs "$samples"/list.txt; do
  [ -e "$dir/$(basename -- "$file")" ] || cp -- "$file" "$dir/"
done
printf '%s/ifsmorph shows the files %s/list.txt names\n' "$dir" "$dir"
