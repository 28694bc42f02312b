#!/usr/bin/env bash
# The EMF+ interpreter's parse and place of a generated EMF+ picture of more
# than 100,000 drawing records (solid fills, strokes, polygons, ellipses, a
# few hundred gradient fills, world transforms, saved states and clip
# changes), beside LibreOffice converting the same file to PNG in the same
# run; then the peak resident size of parsing the nesting picture (64 nested
# pictures that would each fill their own display list).
#   bench/emfplus_bench.sh [GROUPS]     about 4 drawing records a group; default 25000
# The pictures come from tests/metafile/tools/emfplus_fixtures.py; the timing
# is metafile_bench's (Release tree build/emfplus-bench). The LibreOffice
# figure is a loose reference: it includes its start-up and its rasterising.
# Targets: at least 20x faster than LibreOffice, a peak resident size under
# half of its own, and under 1 GiB for the nesting picture.
set -euo pipefail
cd "$(dirname "$0")/.."

groups=${1:-25000}
dir=build/emfplus-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target metafile_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null
bench="$dir/bench/metafile_bench"
generator=tests/metafile/tools/emfplus_fixtures.py

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$generator" --bench "$work/plus.emf" --groups="$groups" >"$work/made.json"
python3 "$generator" "$work/fixtures" --large
/usr/bin/time -v -o "$work/ours.txt" "$bench" --emf="$work/plus.emf" --runs=9 >"$work/ours.json"
/usr/bin/time -v -o "$work/nest.txt" "$bench" --emf="$work/fixtures/plus-nesting-64.emf" --runs=1 >"$work/nest.json"

# One cold conversion with a profile of its own, as a user's first one would be.
start=$(date +%s%N)
/usr/bin/time -v -o "$work/lo.txt" soffice -env:UserInstallation="file://$work/profile" --headless \
  --convert-to png --outdir "$work/out" "$work/plus.emf" >/dev/null 2>&1
end=$(date +%s%N)
[[ -s "$work/out/plus.png" ]] || { echo "LibreOffice made no PNG" >&2; exit 1; }

rss() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
/usr/bin/python3 - "$work/made.json" "$work/ours.json" "$(rss "$work/ours.txt")" "$(((end - start) / 1000))" \
  "$(rss "$work/lo.txt")" "$work/nest.json" "$(rss "$work/nest.txt")" <<'PY'
import json, sys
made, ours = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
rss_ours, lo_us, rss_lo = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
nest, rss_nest = json.load(open(sys.argv[6])), int(sys.argv[7])
lo_ms = lo_us / 1000
print(f'{"file":18} {"records":>8} {"MB":>5} {"items":>7} {"parse_ms":>9} {"place_ms":>9} {"ours_ms":>8} '
      f'{"lo_ms":>8} {"speed-up":>8} {"ours_MiB":>8} {"lo_MiB":>7} {"rss_ratio":>9}')
print(f'{"plus.emf":18} {made["records"]:8} {made["bytes"] / 1e6:5.1f} {ours["items"]:7} {ours["parse_ms"]:9.1f} '
      f'{ours["place_ms"]:9.1f} {ours["median_ms"]:8.1f} {lo_ms:8.1f} {lo_ms / ours["median_ms"]:8.1f} '
      f'{rss_ours / 1024:8.1f} {rss_lo / 1024:7.1f} {rss_ours / rss_lo:9.2f}')
print(f'{"plus-nesting-64.emf":18} {"":8} {nest["bytes"] / 1e6:5.1f} {nest["items"]:7} {nest["parse_ms"]:9.1f} '
      f'{nest["place_ms"]:9.1f} {nest["median_ms"]:8.1f} {"":8} {"":8} {rss_nest / 1024:8.1f}')
PY
