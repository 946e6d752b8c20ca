#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (headless and GUI tests,
# the GUI ones on a private Xvfb, and the benchmarks built but not run), the headless tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer, the concurrency soaks under ThreadSanitizer, and each
# fuzz target for a bounded time. Each sanitizer build compiles only what it runs.
set -euo pipefail
cd "$(dirname "$0")"
source tools/setup.sh

kelo_install_packages
jobs=$(kelo_jobs)
export NO_AT_BRIDGE=1 GDK_BACKEND=x11

kelo_start_xvfb
trap kelo_stop_xvfb EXIT

echo "== build (RelWithDebInfo)"
kelo_build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== headless tests under AddressSanitizer and UndefinedBehaviorSanitizer"
kelo_build build-asan -DCMAKE_BUILD_TYPE=Debug -DKELO_HEADLESS_ONLY=ON -DKELO_BENCH=OFF \
  -DKELO_SANITIZE=address,undefined
cmake --build build-asan -j"$jobs" --target kelo_core_tests
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure -L headless

echo "== concurrency soaks under ThreadSanitizer"
kelo_build build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_HEADLESS_ONLY=ON -DKELO_BENCH=OFF \
  -DKELO_SANITIZE=thread
if cmake --build build-tsan --target help | grep -q '^kelo_stress_tests'; then
  cmake --build build-tsan -j"$jobs" --target kelo_stress_tests
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" \
    ctest --test-dir build-tsan -j"$jobs" --output-on-failure -L stress
fi

if [ -n "$(find fuzz -name '*_fuzz.cpp' 2>/dev/null)" ]; then
  echo "== fuzz targets (bounded)"
  CC=clang CXX=clang++ kelo_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELO_HEADLESS_ONLY=ON \
    -DKELO_BENCH=OFF -DKELO_TESTS=OFF -DKELO_FUZZ=ON -DKELO_SANITIZE=address,undefined
  cmake --build build-fuzz -j"$jobs"
  for target in build-fuzz/bin/*_fuzz; do
    name=$(basename "$target")
    corpus=fuzz/corpus/${name%_fuzz}
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus/." "$work/"
    echo "-- $name"
    "$target" -max_total_time="${KELO_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" \
      2>"$work.log" || { tail -60 "$work.log"; exit 1; }
    rm -rf "$work" "$work.log"
  done
fi
echo "All tests passed."
