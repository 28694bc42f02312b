#!/usr/bin/env bash
# Slide pictures per slide beside LibreOffice, in one run on the same decks:
# the corpus's .pptx decks and the pptxgenjs decks of
# tests/node/render_decks.mjs. Our side is render_bench (render_slide and
# to_png of every shown slide, warm and cold, 960 and 1920 px wide); theirs
# is one `soffice --convert-to pdf` of all the decks plus pdftoppm of every
# PDF at each width, divided by the pages made. Hidden slides are left out
# on both sides, as the PDF export leaves them out.
# Then the same decks again as whole processes, a new one per deck on each
# side: `slide-editor render DECK --width W` (read, import, draw and encode
# every shown slide) beside one `soffice --convert-to pdf DECK` and one
# pdftoppm of its PDF at W, for W = 960 and 1920; the third table gives
# both sides' ms per slide.
# Then the metafiles: every file of the corpus's metafile folder and every
# EMF and WMF picture inside the decks, rasterised by render_bench at 1024
# pixels beside one `soffice --convert-to png` of the same files.
#   bench/render_vs_libreoffice.sh [CORPUS_FOLDER [METAFILE_FOLDER]]
#   defaults ../shared/corpus/pptx and ../shared/corpus/metafile
# HUB_BENCH_GENERATED narrows the written decks to a name pattern (e.g.
# "text-*" for the text decks alone).
# Builds render_bench and slide-editor in the timing scripts' Release tree
# (build/bench; HUB_TIMING_BUILD names another configured tree).
# Prints three tables; the targets are at least 10x LibreOffice's time per
# slide at equal width and per metafile. Between them, the chart window
# stand-in's 1600 x 900 chart export beside LibreOffice's time per page at
# 1600 px (with HUB_BENCH_GENERATED="charts-*" and a folder of chart decks,
# the chart decks alone). The four-thread run's glyph-cache
# hit rate and picture-cache high-water mark are printed between them.
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${1:-../shared/corpus/pptx}
metafiles=${2:-../shared/corpus/metafile}
source bench/timing_build.sh
timing_build render_bench slide-editor
bench="$dir/bench/render_bench"
tool="$dir/slide-editor/cli/slide-editor"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/decks" "$work/pdf" "$work/metafiles" "$work/metafile-png"

node tests/node/render_decks.mjs "$work/generated" >/dev/null
for deck in "$corpus"/*.pptx "$work"/generated/${HUB_BENCH_GENERATED:-*}.pptx; do
  ln -s "$(realpath "$deck")" "$work/decks/$(basename "$deck")"
done

for file in "$metafiles"/*; do
  case "${file,,}" in *.emf | *.wmf) ln -s "$(realpath "$file")" "$work/metafiles/$(basename "$file")" ;; esac
done
/usr/bin/python3 - "$work/metafiles" "$work"/decks/*.pptx <<'EOF'
import os, sys, zipfile
out = sys.argv[1]
for deck in sys.argv[2:]:
    try:
        with zipfile.ZipFile(deck) as package:
            for name in package.namelist():
                if name.lower().endswith((".emf", ".wmf")):
                    target = os.path.join(out, os.path.basename(deck)[:-5] + "-" + os.path.basename(name))
                    with open(target, "wb") as f:
                        f.write(package.read(name))
    except zipfile.BadZipFile:
        pass
EOF

RENDER_BENCH_DECKS="$work/decks" RENDER_BENCH_METAFILES="$work/metafiles" "$bench" --benchmark_format=json >"$work/ours.json" 2>"$work/ours.log"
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
for width in 960 1920 1600; do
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

# Whole processes, one per deck on each side. LibreOffice's conversion does
# not depend on the width, so each deck's one conversion counts at both.
whole_widths=(960 1920)
whole_rows=()
lo_convert_us=()
mkdir -p "$work/whole-pdf"
for deck in "$work"/decks/*.pptx; do
  start=$(now_ns)
  soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work/whole-pdf" \
    "$deck" >/dev/null 2>&1 || true
  lo_convert_us+=($((($(now_ns) - start) / 1000)))
done
for width in "${whole_widths[@]}"; do
  our_us=0
  our_slides=0
  our_failed=0
  mkdir -p "$work/whole-ours/$width"
  for deck in "$work"/decks/*.pptx; do
    out="$work/whole-ours/$width/$(basename "$deck" .pptx)"
    start=$(now_ns)
    if "$tool" render "$deck" --width "$width" --out "$out" >"$out.json" 2>/dev/null; then :; else our_failed=$((our_failed + 1)); fi
    our_us=$((our_us + ($(now_ns) - start) / 1000))
    our_slides=$((our_slides + $(grep -c '"hidden": false' "$out.json" || true)))
  done
  lo_us=0
  for us in "${lo_convert_us[@]}"; do lo_us=$((lo_us + us)); done
  for pdf in "$work"/whole-pdf/*.pdf; do
    out="$work/whole-lo/$width/$(basename "$pdf" .pdf)"
    mkdir -p "$out"
    start=$(now_ns)
    pdftoppm -png -scale-to-x "$width" -scale-to-y -1 "$pdf" "$out/page" 2>/dev/null || true
    lo_us=$((lo_us + ($(now_ns) - start) / 1000))
  done
  lo_pages=$(find "$work/whole-lo/$width" -name '*.png' | wc -l)
  whole_rows+=("$width $our_slides $our_failed $our_us $lo_pages $lo_us")
done

start=$(now_ns)
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to png --outdir "$work/metafile-png" \
  "$work"/metafiles/* >/dev/null 2>&1 || true
metafile_us=$((($(now_ns) - start) / 1000))
metafile_count=$(find "$work/metafiles" -mindepth 1 | wc -l)
metafile_pngs=$(find "$work/metafile-png" -name '*.png' | wc -l)

mkdir -p "$work/whole-ours"
printf '%s\n' "${whole_rows[@]}" >"$work/whole-ours/rows.txt"
/usr/bin/python3 - "$work/ours.json" "$decks" "$pdfs" "$pages" "$convert_us" "${raster_us[@]}" \
  "$metafile_count" "$metafile_pngs" "$metafile_us" "$work/whole-ours/rows.txt" <<'EOF'
import json, sys
rows = json.load(open(sys.argv[1]))["benchmarks"]
decks, pdfs, pages, convert_us = map(int, sys.argv[2:6])
raster_us = dict(zip((960, 1920, 1600), map(int, sys.argv[6:9])))
metafile_count, metafile_pngs, metafile_us = map(int, sys.argv[9:12])
ours = [row for row in rows if row["name"].startswith(("BM_SlidesWarm", "BM_SlidesCold"))]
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
print("whole processes, one per deck on each side (ours: slide-editor render; LibreOffice: soffice --convert-to"
      " pdf, then pdftoppm)")
print(f'{"width":>5} {"our_slides":>10} {"failed":>6} {"our_ms/slide":>12} {"lo_pages":>8} {"lo_ms/page":>10} '
      f'{"speed-up":>8}')
for line in open(sys.argv[12]).read().split("\n"):
    if not line.strip():
        continue
    width, our_slides, our_failed, our_us, lo_pages, lo_us = map(int, line.split())
    ours_ms = our_us / 1e3 / max(our_slides, 1)
    lo_ms = lo_us / 1e3 / max(lo_pages, 1)
    print(f'{width:5} {our_slides:10} {our_failed:6} {ours_ms:12.2f} {lo_pages:8} {lo_ms:10.2f} {lo_ms / ours_ms:8.1f}')
for row in rows:
    if row["name"].startswith("BM_StandInExport"):
        lo_ms = (convert_us + raster_us[1600]) / 1e3 / max(pages, 1)
        ours_ms = row["per_export"] * 1e3
        print(f'stand-in chart export 1600 x 900: {ours_ms:.2f} ms ({int(row["png_bytes"])} bytes); '
              f'LibreOffice per page at 1600 px: {lo_ms:.2f} ms; speed-up {lo_ms / ours_ms:.1f}')
for row in rows:
    if row["name"].startswith("BM_SlidesFourThreads"):
        print(f'four threads at {row["name"].split("/")[1]} px: {row["per_slide"] * 1e3:.2f} ms per slide, '
              f'glyph-cache hit rate {row["glyph_hit_rate"]:.4f} of {int(row["glyph_lookups"])} lookups, '
              f'picture cache high-water {row["picture_cache_high_water_MiB"]:.1f} MiB')
for row in rows:
    if row["name"].startswith("BM_Metafiles") and metafile_count:
        lo_ms = metafile_us / 1e3 / max(metafile_count, 1)
        ours_ms = row["per_file"] * 1e3
        print(f'{"metafiles":>9} {"drawn":>5} {"our_ms/file":>11} {"lo_pngs":>7} {"lo_ms/file":>10} {"speed-up":>8}')
        print(f'{metafile_count:9} {int(row["drawn"]):5} {ours_ms:11.2f} {metafile_pngs:7} {lo_ms:10.2f} '
              f'{lo_ms / ours_ms:8.1f}')
EOF
