#!/usr/bin/env bash
# Makes a viewer folder of your own that no build or clean touches: the viewer
# as a link to the built program (the link's folder is its start-up folder,
# and every rebuild reaches it), a copy of the bundled keyframes and its own
# list.txt. Files already there are kept: running it again never overwrites
# your keyframes or your list.
# usage: scripts/make-folder.sh PATH/TO/ifsmorph DIR
set -euo pipefail
# DIR is a path whatever it holds: -- ends every tool's options before it.
exe=$(realpath -- "$1")
dir=$2
samples=$(dirname -- "$0")/../samples
mkdir -p -- "$dir"
if [ -e "$dir/ifsmorph" ] && [ ! -L "$dir/ifsmorph" ]; then
  printf 'make folder: %s/ifsmorph is there and is not a link; leaving it\n' "$dir" >&2
  exit 1
fi
ln -sfn -- "$exe" "$dir/ifsmorph"
for file in "$samples"/*.ifs "$samples"/list.txt; do
  [ -e "$dir/$(basename -- "$file")" ] || cp -- "$file" "$dir/"
done
printf '%s/ifsmorph shows the files %s/list.txt names\n' "$dir" "$dir"
