#!/usr/bin/env bash
# Sets everything up and runs every test: the Release suite (unit, scenario,
# process and end-to-end tests), the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"
bash "$top/tools/setup.sh"

echo "== Release tests"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"

if [ "${ORVANTIS_QUICK_TESTS:-0}" != "1" ]; then
  echo "== Sanitizer tests (address, undefined)"
  cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANTIS_SANITIZE=ON \
        -DORVANTIS_BENCH=OFF -DORVANTIS_WERROR="${ORVANTIS_WERROR:-OFF}" >/dev/null
  cmake --build "$top/build-sanitize" -j"$jobs"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$top/build-sanitize" --output-on-failure -j"$jobs"

  if [ -f "$top/fuzz/CMakeLists.txt" ]; then
    echo "== Fuzzing (bounded)"
    CC=clang CXX=clang++ cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DORVANTIS_FUZZ=ON -DORVANTIS_TESTS=OFF -DORVANTIS_BENCH=OFF -DORVANTIS_WINDOW=OFF \
          -DORVANTIS_WERROR="${ORVANTIS_WERROR:-OFF}" >/dev/null
    cmake --build "$top/build-fuzz" -j"$jobs"
    bash "$top/fuzz/run_all.sh" "$top/build-fuzz" "${ORVANTIS_FUZZ_SECONDS:-30}"
  fi
fi
