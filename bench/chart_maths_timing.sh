#!/usr/bin/env bash
# The chart maths beside their Node peers, in one go: numfmt::format against
# SSF.format over bench/numfmt_cases.tsv, per call (target: ours at least 5x
# faster). Builds chart_maths_bench in a Release tree of its own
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
