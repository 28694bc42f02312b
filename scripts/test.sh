#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included) and runs
# every test; then builds the tests again with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs them once more.
#   HUB_SKIP_SANITIZE=1 scripts/test.sh   skips the second pass.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

bash scripts/build.sh build/test -DCMAKE_BUILD_TYPE=Debug -DHUB_BUILD_BENCH=ON
ctest --test-dir build/test -j "$jobs" --output-on-failure --timeout 300

if [[ "${HUB_SKIP_SANITIZE:-0}" != "1" ]]; then
  bash scripts/build.sh build/sanitize -DCMAKE_BUILD_TYPE=Debug -DHUB_SANITIZE=ON -DHUB_BUILD_BENCH=OFF
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir build/sanitize -j "$jobs" --output-on-failure --timeout 600
fi
