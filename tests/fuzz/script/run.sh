#!/usr/bin/env bash
# Builds the script fuzzer with clang and runs it for SECONDS (default 600) on the seed corpus.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
seconds="${1:-600}"
build="$root/build-fuzz/script"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j4
work="$build/corpus"
mkdir -p "$work"
cp -n "$here"/corpus/* "$work"/ 2>/dev/null || true
cd "$build"
ASAN_OPTIONS=detect_leaks=1 "$build/fuzz_script" -dict="$here/script.dict" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -max_len=4096 -print_final_stats=1 "$work"
