#!/usr/bin/env bash
# Installs what is missing, builds the Hub, the engine and their tests in
# Debug with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every
# test. The benchmarks are left out: they are built in a Release tree of
# their own when measured (docs/development.md, Benchmarks), and compiling
# them here only to check they build took 2.4 minutes of CI's 2-core time.
# UndefinedBehaviorSanitizer instruments the code that reads outside bytes
# (cmake/Toolchain.cmake); -DHUB_UBSAN_EVERYWHERE=ON puts it on every target.
# One sanitized pass catches what a plain pass would and compiles the tree
# only once, which keeps CI on a small machine well inside its time.
#   HUB_SANITIZERS=address scripts/test.sh   AddressSanitizer alone
#       (build/test-address; compiles in three quarters of the time).
#   HUB_SANITIZERS= scripts/test.sh          no sanitizers (build/test-plain).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

sanitizers=${HUB_SANITIZERS-address,undefined}
case "$sanitizers" in
  address,undefined) dir=build/test ;;
  "") dir=build/test-plain ;;
  *) dir=build/test-${sanitizers//,/-} ;;
esac

# -g1 keeps the line tables that sanitizer reports and debuggers need and
# drops the full type information, which takes a quarter off compile times.
# The unity build compiles each module's files in batches, so the heavy
# headers are read once a batch instead of once a file: it halves the work.
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_UNITY_BUILD=ON \
  -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
  -DHUB_BUILD_BENCH=OFF "-DHUB_SANITIZE=$sanitizers"
# Each suite leaves its cases' results in $dir/test-results; the summary
# counts them (CTest alone shows a suite whose cases skipped as passed), lists
# every skip with its reason and, with HUB_REQUIRE_PEERS=1 (CI), fails on any.
rm -rf "$dir/test-results" && mkdir -p "$dir/test-results"
status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 600 \
  --output-junit "$PWD/$dir/test-results/ctest.xml" || status=$?
require=()
[[ "${HUB_REQUIRE_PEERS:-}" == 1 ]] && require=(--require)
python3 scripts/test_summary.py "$dir" "$dir/test-results/ctest.xml" "${require[@]}" || status=$((status ? status : 1))
exit "$status"
