#!/bin/sh
# make uninstall: removes each file the last make install wrote (its manifest,
# under DESTDIR as then), then the folders that install made, deepest first,
# when they are empty: what was there before is left as it was.
# usage: uninstall.sh BUILD_DIR [DESTDIR]
set -eu
build=$1
destdir=${2:-}
manifest=$build/install_manifest.txt
if [ ! -f "$manifest" ]; then
  echo "make uninstall: $manifest: nothing installed from this build (make install writes it)" >&2
  exit 1
fi
while IFS= read -r file || [ -n "$file" ]; do  # the manifest has no final line feed
  [ -n "$file" ] && rm -f -- "$destdir$file"
done < "$manifest"
if [ -f "$build/install_dirs.txt" ]; then
  awk '{ print length($0) "\t" $0 }' "$build/install_dirs.txt" | sort -rn | cut -f2- |
    while IFS= read -r dir; do
      [ -n "$dir" ] && rmdir -- "$dir" 2>/dev/null || true
    done
  rm -f -- "$build/install_dirs.txt"
fi
