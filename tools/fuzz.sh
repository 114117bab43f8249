#!/usr/bin/env bash
# The libFuzzer targets of tests/fuzz (script, reply, input), built with clang and the sanitizers in
# build-fuzz/.
#   tools/fuzz.sh build                  builds every target
#   tools/fuzz.sh run NAME [SECONDS]     builds, replays NAME's saved regressions, then fuzzes it for
#                                        SECONDS (default 600) from its seed corpus
# JOBS limits the build's parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="$root/build-fuzz"

build_all() {
  local launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}"
}

case "${1:-}" in
  build)
    build_all
    ;;
  run)
    name="${2:?name of the target: script, reply or input}"
    seconds="${3:-600}"
    here="$root/tests/fuzz/$name"
    [ -d "$here" ] || { echo "no fuzz target $name" >&2; exit 2; }
    build_all
    fuzzer="$build/$name/fuzz_$name"
    options=(-timeout=10 -rss_limit_mb=2048 -max_len=65536)
    [ -f "$here/$name.dict" ] && options+=(-dict="$here/$name.dict")
    if [ -d "$here/regressions" ] && [ -n "$(ls -A "$here/regressions")" ]; then
      ASAN_OPTIONS=detect_leaks=1 "$fuzzer" "${options[@]}" "$here"/regressions/*
    fi
    # New inputs go to the first folder; the seed corpus and the folders named in "seeds" (one a line,
    # relative to the repository) are only read.
    work="$build/$name/corpus"
    mkdir -p "$work"
    corpora=("$work" "$here/corpus")
    if [ -f "$here/seeds" ]; then
      while read -r folder; do [ -n "$folder" ] && corpora+=("$root/$folder"); done <"$here/seeds"
    fi
    cd "$build/$name"
    ASAN_OPTIONS=detect_leaks=1 "$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      "${corpora[@]}"
    ;;
  *)
    sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
