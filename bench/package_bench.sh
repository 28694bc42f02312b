#!/usr/bin/env bash
# Package::read + to_bytes beside unzip -tq + zip -q -r over the same parts,
# for the largest deck of the corpus and for a 300 MB deck (that deck plus
# 250 MB of random media and 50 MB of slide XML, made by package_bench), with
# the peak resident size of each package run.
#   bench/package_bench.sh [CORPUS_FOLDER]      default ../shared/corpus/pptx
# Builds package_bench in a Release tree of its own (build/bench). zip gets
# the same stored extensions as the package (-n), so both do the same work.
# Prints one table; the targets are a time within 2x of the two tools
# together and a peak resident size of at most unpacked + packed + 64 MiB.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${1:-../shared/corpus/pptx}
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target package_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null
bench="$dir/bench/package_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

largest=$(find "$corpus" -maxdepth 1 -type f -name '*.pptx' -printf '%s %p\n' | sort -rn | head -1 | cut -d' ' -f2-)
[[ -n "$largest" ]] || { echo "no .pptx in $corpus" >&2; exit 2; }
"$bench" --make-large-deck="$work/large.pptx" --base="$largest"

now_ns() { date +%s%N; }

# The median wall time in milliseconds of RUNS runs of a command.
median_ms() {
  local runs=$1; shift
  local times=()
  for ((i = 0; i < runs; i++)); do
    local start end
    start=$(now_ns)
    "$@" >/dev/null
    end=$(now_ns)
    times+=($(((end - start) / 1000)))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {printf "%.1f", a[int((NR+1)/2)]/1000}'
}

stored='.png:.jpg:.jpeg:.gif:.mp4:.m4a:.mp3:.PNG:.JPG:.JPEG:.GIF:.MP4:.M4A:.MP3'

printf '%-40s %9s %9s %10s %9s %9s %7s %9s %9s\n' deck packed_MB unpacked_MB package_ms unzip_ms zip_ms ratio rss_MiB bound_MiB
for deck in "$largest" "$work/large.pptx"; do
  runs=7
  [[ "$deck" == "$work/large.pptx" ]] && runs=3

  /usr/bin/time -v -o "$work/time.txt" "$bench" --deck="$deck" --benchmark_format=json \
    --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true >"$work/bench.json"
  read -r package_ms unpacked < <(/usr/bin/python3 - "$work/bench.json" <<'EOF'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
median = next(r for r in runs if r.get("aggregate_name") == "median")
print(f'{median["real_time"]:.1f} {int(median["unpacked_MB"] * 1e6)}')
EOF
)
  rss_kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")

  rm -rf "$work/parts" "$work/out.zip"
  mkdir "$work/parts"
  unzip -q "$deck" -d "$work/parts"
  unzip_ms=$(median_ms "$runs" unzip -tq "$deck")
  zip_ms=$(median_ms "$runs" bash -c "cd '$work/parts' && rm -f '$work/out.zip' && zip -q -r -n '$stored' '$work/out.zip' .")

  packed=$(stat -c %s "$deck")
  /usr/bin/python3 - "$(basename "$deck")" "$packed" "$unpacked" "$package_ms" "$unzip_ms" "$zip_ms" "$rss_kib" <<'EOF'
import sys
name, packed, unpacked, package_ms, unzip_ms, zip_ms, rss_kib = sys.argv[1:]
packed, unpacked, rss = int(packed), int(unpacked), int(rss_kib) * 1024
ratio = float(package_ms) / (float(unzip_ms) + float(zip_ms))
bound = unpacked + packed + 64 * 2**20
print(f'{name[:40]:40} {packed / 1e6:9.1f} {unpacked / 1e6:9.1f} {float(package_ms):10.1f} {float(unzip_ms):9.1f} '
      f'{float(zip_ms):9.1f} {ratio:7.2f} {rss / 2**20:9.1f} {bound / 2**20:9.1f}')
EOF
done
