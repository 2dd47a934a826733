#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velmoran needs,
# touching apt only when something is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  z80asm nasm libjpeg-dev libpng-dev cc65 libffi-dev binutils-m68k-linux-gnu
  clang libclang-rt-14-dev clang-format ccache
  qt6-base-dev libqt6opengl6-dev libxcb1-dev libasound2-dev xvfb xauth libgl1-mesa-dri fonts-dejavu-core
  lua5.4
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update
  "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
