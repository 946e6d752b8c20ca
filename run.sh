#!/usr/bin/env bash
# Installs what is missing, builds the program and what it loads at run time (not the tests and
# benchmarks: ./test.sh builds those), and starts KELO with the given files (without any, the sample
# scene).
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

# Said before anything is built: without a display there is no window to wait for.
if [ -z "${DISPLAY:-}" ]; then
  if [ -n "${WAYLAND_DISPLAY:-}" ]; then
    echo "KELO runs on Wayland through XWayland, and DISPLAY is empty (XWayland is not running)." >&2
  else
    echo "KELO needs a graphical display, and none is set (DISPLAY is empty)." >&2
  fi
  echo "Run it from a desktop session, or under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi

kelo_install_packages
kelo_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(kelo_jobs)" --target kelo_runtime

files=("$@")
if [ ${#files[@]} -eq 0 ] && [ -f samples/sample.obj ]; then files=(samples/sample.obj); fi
exec build/bin/kelo "${files[@]}"
