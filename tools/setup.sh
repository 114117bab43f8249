#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need (only what is missing) and configures
# the build in ./build. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
  libxml2-dev libxml2-utils libxslt1-dev zlib1g-dev libssl-dev openssl libcurl4-openssl-dev libzip-dev
  libxmlsec1-dev xmlsec1 libcpp-httplib-dev libp11-kit-dev softhsm2 opensc
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool openbox fonts-dejavu-core unzip zip python3 valgrind time qt6-wayland
  xsltproc qt6-webengine-dev fonts-liberation2 qt6-translations-l10n xdg-utils poppler-utils
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
