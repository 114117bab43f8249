#!/usr/bin/env bash
# Runs a test program on the xcb platform of its own X server (xvfb-run picks a free display), as a
# person's desktop would show it. Listing the cases (test discovery at build time) needs no display.
# A case whose name ends in /WIDTHxHEIGHT gets a screen of that size and the openbox window manager (when
# installed), which frames and places windows as a desktop does.
set -euo pipefail

if [ "${1:-}" = "--with-window-manager" ]; then
  # Inside the X server: the window manager first, the test once it has started (at most 60 s later,
  # on a busy machine); without it the case would see windows no desktop shows.
  shift
  rc=0
  if command -v openbox >/dev/null; then
    started=$(mktemp -d)
    openbox --sm-disable --startup "touch $started/ready" >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 600); do [ -e "$started/ready" ] && break; sleep 0.1; done
    if [ -e "$started/ready" ]; then
      "$@" || rc=$?
    else
      echo "run-under-xvfb.sh: openbox did not start" >&2
      rc=1
    fi
    kill "$wm" 2>/dev/null || true
    wait "$wm" 2>/dev/null || true
    rm -rf "$started"
  else
    "$@" || rc=$?
  fi
  exit "$rc"
fi

screen=1280x1024
manager=()
for arg in "$@"; do
  [ "$arg" = "--gtest_list_tests" ] && exec "$@"
  if [[ "$arg" =~ ^--gtest_filter=.*/([0-9]+x[0-9]+)$ ]]; then
    screen=${BASH_REMATCH[1]}
    manager=("$0" --with-window-manager)
  fi
done
export DRAVIX_TEST_QPA=xcb
exec xvfb-run -a -s "-screen 0 ${screen}x24" "${manager[@]}" "$@"
