#!/usr/bin/env bash
# Installs the Debian packages ifsmorph needs to build, run and test.
# Does nothing when every one of them is already installed.
set -euo pipefail

packages=(
  build-essential cmake
  freeglut3-dev libglew-dev libgl1-mesa-dri libpng-dev
  libgtest-dev libbenchmark-dev
  xvfb xdotool x11-apps
  python3
  clang-14 libclang-rt-14-dev valgrind
)

missing=()
for pkg in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
