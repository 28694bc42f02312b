#!/usr/bin/env bash
# The chart maths beside the same work in Node, in one go: each block runs
# the C++ benchmark (bench/chart_maths_bench.cpp) and the Node workload on
# the same input, and prints the time per call of each and their ratio.
#   bench/chart_maths_timing.sh
# Builds chart_maths_bench in a Release tree of its own (build/bench); Node's
# packages come from tests/node (scripts/install-deps.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target chart_maths_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null
bench="$dir/bench/chart_maths_bench"

# The median real time in microseconds of one benchmark of chart_maths_bench.
cpp_us() {
  "$bench" --benchmark_filter="^$1\$" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_format=json | /usr/bin/python3 -c '
import json, sys
runs = json.load(sys.stdin)["benchmarks"]
median = next(r for r in runs if r.get("aggregate_name") == "median")
scale = {"ns": 1e-3, "us": 1, "ms": 1e3, "s": 1e6}[median["time_unit"]]
print(round(median["real_time"] * scale, 1))'
}

report() {  # name, C++ µs, Node µs, target ratio
  /usr/bin/python3 -c '
import sys
name, cpp, node, target = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
print(f"{name:44} {cpp:10.1f} {node:10.1f} {node / cpp:7.1f}x  (target {target:g}x)")' "$@"
}

printf '%-44s %10s %10s %8s\n' workload cpp_us node_us faster

# ---------------------------------------------------------------- trendlines
# An order-6 polynomial trendline over 10,000 points beside npm regression's
# polynomial fit of the same points (precision 12, as the tests compare them).
trendline_timing() {
  local cpp node
  cpp=$(cpp_us BM_PolynomialTrendlineOrder6)
  node=$(cd tests/node && node --input-type=module -e "
import regression from 'regression';
const data = [];
for (let i = 0; i < 10000; i++) {
  const x = i * 0.001;
  data.push([x, 0.01 * (x - 5) ** 6 - 2 * x * x + 3 * x + 1 + Math.sin(i * 0.7)]);
}
const times = [];
for (let round = 0; round < 7; round++) {
  const runs = 20;
  const start = process.hrtime.bigint();
  for (let r = 0; r < runs; r++) regression.polynomial(data, { order: 6, precision: 12 });
  times.push(Number(process.hrtime.bigint() - start) / 1000 / runs);
}
times.sort((a, b) => a - b);
console.log(times[3].toFixed(1));
")
  report "polynomial trendline, order 6, 10,000 points" "$cpp" "$node" 5
}
trendline_timing
