#!/usr/bin/env bash
# The peak resident size of drawing every corpus deck through
# slide_render::png, four slides at a time, at 1920 px (render_rss), as
# /usr/bin/time -v measures it.
#   bench/render_rss.sh [CORPUS_FOLDER] [WIDTH]   default ../shared/corpus/pptx, 1920
# Builds render_rss in the timing scripts' Release tree (build/bench;
# HUB_TIMING_BUILD names another configured tree). The target is a peak
# under 1 GiB.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${1:-../shared/corpus/pptx}
width=${2:-1920}
source bench/timing_build.sh
timing_build render_rss

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
/usr/bin/time -v -o "$work/time.txt" "$dir/bench/render_rss" --width="$width" "$corpus"/*.pptx \
  >"$work/out.txt" 2>"$work/err.txt" || status=$?
cat "$work/out.txt"
echo "decks left out: $(grep -c "left out" "$work/err.txt" || true)"
# The driver's own complaints (slides without a picture); the reader's
# warnings about the corpus ("[target] ...") are left out.
grep -v "left out\|^\[" "$work/err.txt" | head -20 >&2 || true
kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
echo "peak RSS $((kib / 1024)) MiB (target < 1024 MiB), wall $wall, exit $status"
