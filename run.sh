#!/usr/bin/env bash
# Installs what is missing, builds, and starts KELO with the given files (without any, the sample scene).
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

kelo_install_packages
kelo_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(kelo_jobs)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "KELO needs a graphical display, and none is set (DISPLAY is empty)." >&2
  echo "Run it from a desktop session, or under a virtual one: xvfb-run -a ./run.sh" >&2
  exit 1
fi
files=("$@")
if [ ${#files[@]} -eq 0 ] && [ -f samples/sample.obj ]; then files=(samples/sample.obj); fi
exec build/bin/kelo "${files[@]}"
