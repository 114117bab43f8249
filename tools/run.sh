#!/usr/bin/env bash
# Installs what is missing, builds the program with everything `cmake --install` lays out (the
# command-line tools too) and the stand-in ministry, and starts the program on the example input file.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --build build -j"$(nproc)" --target installable fakeministry
input="$(pwd)/examples/przyklad.txt"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/app/dravix "-D=$input" "$@"
fi
exec build/app/dravix "-D=$input" "$@"
