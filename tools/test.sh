#!/usr/bin/env bash
# Installs what is missing, builds everything (the fuzz targets too, with clang) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --build build -j"$(nproc)"
tools/fuzz.sh build
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
