#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it on the example input file.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --build build -j"$(nproc)" --target dravix dravix_engine
input="$(pwd)/examples/przyklad.txt"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/app/dravix "-D=$input" "$@"
fi
exec build/app/dravix "-D=$input" "$@"
