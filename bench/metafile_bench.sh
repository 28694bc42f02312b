#!/usr/bin/env bash
# The metafile interpreter's parse and place of a generated EMF of 100,000
# records (polygons, polylines, rectangles, ellipses, text, small DIB
# blits, clip and SaveDC changes), beside LibreOffice converting the same
# file to PNG in the same run.
#   bench/metafile_bench.sh [GROUPS]     27 records a group; default 3704
# Builds metafile_bench in a Release tree of its own (build/metafile-bench). The
# LibreOffice figure is a loose reference: it includes its start-up and its
# rasterising. Prints one table; the targets are 50x faster than LibreOffice
# and a peak resident size under half of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

groups=${1:-3704}
dir=build/metafile-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target metafile_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null
bench="$dir/bench/metafile_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" --make-emf="$work/large.emf" --groups="$groups" >"$work/made.json"
/usr/bin/time -v -o "$work/ours.txt" "$bench" --emf="$work/large.emf" --runs=15 >"$work/ours.json"

# One cold conversion with a profile of its own, as a user's first one would be.
start=$(date +%s%N)
/usr/bin/time -v -o "$work/lo.txt" soffice -env:UserInstallation="file://$work/profile" --headless \
  --convert-to png --outdir "$work/out" "$work/large.emf" >/dev/null 2>&1
end=$(date +%s%N)
[[ -s "$work/out/large.png" ]] || { echo "LibreOffice made no PNG" >&2; exit 1; }

rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
/usr/bin/python3 - "$work/made.json" "$work/ours.json" "$(rss "$work/ours.txt")" "$(((end - start) / 1000))" \
  "$(rss "$work/lo.txt")" <<'EOF'
import json, sys
made, ours = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
rss_ours, lo_us, rss_lo = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
lo_ms = lo_us / 1000
print(f'{"file":12} {"records":>8} {"MB":>5} {"items":>7} {"parse_ms":>9} {"place_ms":>9} {"ours_ms":>8} '
      f'{"lo_ms":>8} {"speed-up":>8} {"ours_MiB":>8} {"lo_MiB":>7} {"rss_ratio":>9}')
print(f'{"large.emf":12} {made["records"]:8} {made["bytes"] / 1e6:5.1f} {ours["items"]:7} {ours["parse_ms"]:9.1f} '
      f'{ours["place_ms"]:9.1f} {ours["median_ms"]:8.1f} {lo_ms:8.1f} {lo_ms / ours["median_ms"]:8.1f} '
      f'{rss_ours / 1024:8.1f} {rss_lo / 1024:7.1f} {rss_ours / rss_lo:9.2f}')
EOF
