#!/usr/bin/env bash
# Slide pictures per slide beside LibreOffice, in one run on the same decks:
# the corpus's .pptx decks and the pptxgenjs decks of
# tests/node/render_decks.mjs. Our side is render_bench (render_slide and
# to_png of every shown slide, warm and cold, 960 and 1920 px wide); theirs
# is one `soffice --convert-to pdf` of all the decks plus pdftoppm of every
# PDF at each width, divided by the pages made. Hidden slides are left out
# on both sides, as the PDF export leaves them out.
#   bench/render_vs_libreoffice.sh [CORPUS_FOLDER]   default ../shared/corpus/pptx
# Builds render_bench in a Release tree of its own (build/render-bench).
# Prints one table; the target is at least 10x LibreOffice's time per slide
# at equal width.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${1:-../shared/corpus/pptx}
dir=build/render-bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target render_bench -j "${HUB_BENCH_JOBS:-3}" >/dev/null
bench="$dir/bench/render_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/decks" "$work/pdf"

node tests/node/render_decks.mjs "$work/generated" >/dev/null
for deck in "$corpus"/*.pptx "$work"/generated/*.pptx; do
  ln -s "$(realpath "$deck")" "$work/decks/$(basename "$deck")"
done

RENDER_BENCH_DECKS="$work/decks" "$bench" --benchmark_format=json >"$work/ours.json" 2>"$work/ours.log"
grep -h "left out\|shown slides" "$work/ours.log" >&2 || true

now_ns() { date +%s%N; }
start=$(now_ns)
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work/pdf" \
  "$work"/decks/*.pptx >/dev/null 2>&1 || true
convert_us=$((($(now_ns) - start) / 1000))

pages=0
for pdf in "$work"/pdf/*.pdf; do
  pages=$((pages + $(pdfinfo "$pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')))
done
raster_us=()
for width in 960 1920; do
  start=$(now_ns)
  for pdf in "$work"/pdf/*.pdf; do
    out="$work/png$width/$(basename "$pdf" .pdf)"
    mkdir -p "$out"
    pdftoppm -png -scale-to-x "$width" -scale-to-y -1 "$pdf" "$out/page" 2>/dev/null || true
  done
  raster_us+=($((($(now_ns) - start) / 1000)))
done
decks=$(find "$work/decks" -name '*.pptx' | wc -l)
pdfs=$(find "$work/pdf" -name '*.pdf' | wc -l)

/usr/bin/python3 - "$work/ours.json" "$decks" "$pdfs" "$pages" "$convert_us" "${raster_us[@]}" <<'EOF'
import json, sys
ours = json.load(open(sys.argv[1]))["benchmarks"]
decks, pdfs, pages, convert_us = map(int, sys.argv[2:6])
raster_us = dict(zip((960, 1920), map(int, sys.argv[6:8])))
print(f"decks {decks}; LibreOffice made {pdfs} PDFs with {pages} pages in {convert_us / 1e3:.0f} ms; pdftoppm took "
      + ", ".join(f"{us / 1e3:.0f} ms at {w} px" for w, us in raster_us.items()))
print(f'{"width":>5} {"run":5} {"our_slides":>10} {"our_ms/slide":>12} {"draw":>7} {"encode":>7} '
      f'{"lo_pages":>8} {"lo_ms/page":>10} {"speed-up":>8}')
for row in ours:
    kind, width = row["name"].split("/")[:2]
    width = int(width)
    ours_ms = row["per_slide"] * 1e3
    lo_ms = (convert_us + raster_us[width]) / 1e3 / max(pages, 1)
    print(f'{width:5} {kind.removeprefix("BM_Slides").lower():5} {int(row["slides"]):10} {ours_ms:12.2f} '
          f'{row["draw_per_slide"] * 1e3:7.2f} {row["encode_per_slide"] * 1e3:7.2f} '
          f'{pages:8} {lo_ms:10.2f} {lo_ms / ours_ms:8.1f}')
EOF
