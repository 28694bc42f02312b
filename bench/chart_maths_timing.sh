#!/usr/bin/env bash
# The chart maths beside their Node peers, in one go: numfmt::format against
# SSF.format over bench/numfmt_cases.tsv, per call, and an order-6 trendline
# over 10,000 points against npm regression's polynomial fit (targets: ours
# at least 5x faster). Builds chart_maths_bench in a Release tree of its own
# (build/bench); Node takes ssf from tests/node (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target chart_maths_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null

json=$("$dir/bench/chart_maths_bench" --benchmark_filter=BM_numfmt_format --benchmark_min_time=1 \
  --benchmark_format=json 2>/dev/null)
ours_ns=$(node -e '
  const run = JSON.parse(require("fs").readFileSync(0, "utf8")).benchmarks.find((b) => b.name === "BM_numfmt_format");
  console.log((1e9 / run.items_per_second).toFixed(1));' <<<"$json")
ssf_ns=$(node bench/chart_maths_ssf.mjs)

printf '%-34s %12s %12s %8s\n' workload "ours ns" "node ns" ratio
printf '%-34s %12s %12s %7.1fx\n' "numfmt::format vs SSF.format" "$ours_ns" "$ssf_ns" \
  "$(awk -v a="$ours_ns" -v b="$ssf_ns" 'BEGIN { print b / a }')"

# ---------------------------------------------------------------- trendlines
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

# An order-6 polynomial trendline over 10,000 points beside npm regression's
# polynomial fit of the same points (precision 12, as the tests compare them).
trendline_timing() {
  local cpp node
  printf '\n%-44s %10s %10s %8s\n' workload "ours us" "node us" ratio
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
