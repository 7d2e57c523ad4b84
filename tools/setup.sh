#!/usr/bin/env bash
# Installs what Orvantis needs to build, run and test on Debian 12, then
# configures and builds it (Release) in build/ of the checkout.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(build-essential cmake pkg-config libpng-dev libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev
          libmpfr-dev libgmp-dev clang clang-format clang-tidy libclang-rt-14-dev xvfb xauth x11-utils xdotool tmux imagemagick)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# ORVANTIS_WERROR=ON (as CI sets it) makes every compiler warning an error.
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release -DORVANTIS_WERROR="${ORVANTIS_WERROR:-OFF}" >/dev/null
cmake --build "$top/build" -j"$(nproc)"
