#!/usr/bin/env bash
# Runs a test program on the xcb platform of its own X server (xvfb-run picks a free display), as a
# person's desktop would show it. Listing the cases (test discovery at build time) needs no display.
set -euo pipefail
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
done
export DRAVIX_TEST_QPA=xcb
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
