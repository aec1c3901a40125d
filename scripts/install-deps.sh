#!/usr/bin/env bash
# Installs the Debian packages one or more groups need; does nothing when
# every one of them is already installed.
#   scripts/install-deps.sh run          what building and running the viewer needs
#   scripts/install-deps.sh run test     ... and what every test needs
set -euo pipefail

declare -A groups=(
  [run]="build-essential cmake freeglut3-dev libglew-dev libxres-dev libgl1-mesa-dri"
  [export]="libpng-dev zlib1g-dev libcli11-dev libisal-dev libopenexr-dev ffmpeg optipng"
  [bench]="libbenchmark-dev xvfb xdotool python3 libpng-dev libcli11-dev libisal-dev libopenexr-dev libspng-dev pkg-config"
  [fuzz]="clang-14 libclang-rt-14-dev"
  [memcheck]="valgrind xvfb python3"
  [package]="help2man dpkg-dev lintian desktop-file-utils appstream bash-completion"
  [test]="clang-tidy-14 libpng-dev zlib1g-dev libcli11-dev libisal-dev libopenexr-dev libgtest-dev libbenchmark-dev libspng-dev pkg-config xvfb xdotool x11-apps python3 python3-numpy ffmpeg parallel
          clang-14 libclang-rt-14-dev valgrind help2man lintian dpkg-dev desktop-file-utils appstream bash-completion man-db"
)

[[ $# -gt 0 ]] || set -- run
missing=()
for group in "$@"; do
  [[ -n "${groups[$group]:-}" ]] || { echo "install-deps.sh: no group '$group'" >&2; exit 2; }
  for pkg in ${groups[$group]}; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" || " ${missing[*]} " == *" $pkg "* ]] || missing+=("$pkg")
  done
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
