#!/usr/bin/env bash
# Tool calls through the Hub's connector client beside the SDK's own client,
# in one go: 1000 sequential tools/call of "echo" on server-everything after
# a warm-up, over stdio and over streamable HTTP (a fresh server for each
# client), then the ratios ours / SDK of the medians and the 99th percentiles
# (target: at most 1.5). Builds connector_call_bench in a Release tree of its
# own ($HUB_BENCH_DIR, default build/bench); Node takes the SDK and
# server-everything from tests/node (scripts/install-deps.sh).
#   bench/connector_call_timing.sh [calls] [warm-up calls]
set -euo pipefail
cd "$(dirname "$0")/.."

calls=${1:-1000}
warmup=${2:-100}
dir=${HUB_BENCH_DIR:-build/bench}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target connector_call_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null

everything=$PWD/tests/node/node_modules/.bin/mcp-server-everything
server_pid=
server_log=$(mktemp)
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -f "$server_log"' EXIT

# Starts server-everything over streamable HTTP on a free loopback port and
# prints its URL once it listens.
start_http_server() {
  local port
  port=$(node -e 'const s = require("net").createServer().listen(0, "127.0.0.1", () => {
    console.log(s.address().port); s.close(); });')
  PORT=$port "$everything" streamableHttp >"$server_log" 2>&1 &
  server_pid=$!
  for _ in $(seq 300); do
    grep -q "listening on port" "$server_log" && break
    sleep 0.1
  done
  echo "http://127.0.0.1:$port/mcp"
}

stop_http_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
}

url=$(start_http_server)
ours=$("$dir/bench/connector_call_bench" --everything "$everything" --url "$url" --calls "$calls" --warmup "$warmup")
stop_http_server
url=$(start_http_server)
sdk=$(node bench/connector_call_sdk.mjs --everything "$everything" --url "$url" --calls "$calls" --warmup "$warmup")
stop_http_server

# One figure of a transport's line: field "median_us" of "stdio ...".
figure() { sed -n "s/^$2 .*$3=\([0-9.]*\).*/\1/p" <<<"$1"; }

printf '%-10s %14s %14s %8s %14s %14s %8s\n' transport "ours median" "SDK median" ratio "ours p99" "SDK p99" ratio
for transport in stdio http; do
  om=$(figure "$ours" $transport median_us) sm=$(figure "$sdk" $transport median_us)
  op=$(figure "$ours" $transport p99_us) sp=$(figure "$sdk" $transport p99_us)
  printf '%-10s %12s µs %12s µs %7.2fx %12s µs %12s µs %7.2fx\n' $transport "$om" "$sm" \
    "$(awk -v a="$om" -v b="$sm" 'BEGIN { print a / b }')" "$op" "$sp" "$(awk -v a="$op" -v b="$sp" 'BEGIN { print a / b }')"
done
echo "target: every ratio (ours / SDK) at most 1.5"
