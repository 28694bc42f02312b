#!/usr/bin/env bash
# Hostile decks and pictures against the Hub's readers, each in a process of
# its own under `ulimit -v` and /usr/bin/time: every input must be read or
# refused with a message within 1 GiB and 10 s of CPU, and three reads at
# once of the 3.2 MB bomb within 1.2 GiB. The presentation engine's
# `slide-editor dump --counts` gets every deck too: exit 0, or 1 with the
# limit's message, never a signal; so do the deck editor's inspection (of
# slide 1, as opening a deck does, and of every slide) and its chart
# listing; and `slide-editor render` draws the radar chart of 100,000 spokes.
#   bench/hostile_inputs.sh
# Builds hostile_inputs and slide-editor in a Release tree of its own
# (build/bench); Python's zipfile (tests/pptx_file/tools/zip_tool.py) writes
# the decks, ImageMagick the JPEG whose header is then made to lie, and
# tests/support/hostile_inputs.py the rest.
# Prints one line per run and "N passed, M failed".
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target hostile_inputs slide-editor -j "${HUB_BENCH_JOBS:-3}" >/dev/null
reader="$dir/bench/hostile_inputs"
engine="$dir/slide-editor/cli/slide-editor"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
zip_tool=tests/pptx_file/tools/zip_tool.py
mib=$((1 << 20))
presentation='{"name": "ppt/presentation.xml", "text": "<p:presentation/>"}'
deck() { /usr/bin/python3 "$zip_tool" make "$work/$1" "{\"entries\": [$presentation, $2]}"; }

# ---- the fixtures ----
deck bomb.pptx "{\"name\": \"ppt/media/zero{}.bin\", \"zeros\": $((384 * mib)), \"count\": 8}"
deck part600.pptx "{\"name\": \"ppt/media/big.bin\", \"zeros\": $((600 * mib))}"
deck many.pptx '{"name": "ppt/x/{}.xml", "text": "", "count": 100025}'
deck dotdot.pptx '{"name": "../../x", "text": "x"}'
deck rooted.pptx '{"name": "/x", "text": "x"}'
deck climbing.pptx '{"name": "ppt/../../x", "text": "x"}'
deck twice.pptx '{"name": "ppt/slides/slide1.xml", "text": "a"}, {"name": "ppt/slides/slide1.xml", "text": "b"}'
head -c $(($(stat -c %s "$work/bomb.pptx") / 2)) "$work/bomb.pptx" >"$work/truncated.pptx"

convert -size 67x45 gradient:#1a7fd0-#f2c230 -interlace none "$work/small.jpg"
# The frame header's height and width, big-endian, after FF C0, length and precision.
claim() {
  /usr/bin/python3 - "$work/small.jpg" "$work/$1" "$2" "$3" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"\xff\xc0")
data[at + 5:at + 9] = int(sys.argv[4]).to_bytes(2, "big") + int(sys.argv[3]).to_bytes(2, "big")
open(sys.argv[2], "wb").write(data)
PY
}
claim jpeg20000.jpg 20000 20000
claim jpeg65500.jpg 65500 65500
# The decks that ask for gigabytes of model and the pictures whose headers
# claim 40,000,001 pixels or 65,535 x 65,535, in every format.
/usr/bin/python3 tests/support/hostile_inputs.py "$work/hostile" >"$work/hostile.txt"

# ---- the runs ----
passed=0
failed=0
# run NAME LIMIT_KIB ALLOWED_EXITS COMMAND...: one process under the limit,
# within 10 s of CPU for each input it reads (READS, 1 unless set).
run() {
  local name=$1 limit=$2 allowed=$3; shift 3
  local code=0
  ( ulimit -v "$limit"; MALLOC_ARENA_MAX=2 exec /usr/bin/time -f '%M %U %S' -o "$work/time.txt" "$@" ) \
    >"$work/out.txt" 2>"$work/err.txt" || code=$?
  local rss_kib user sys
  read -r rss_kib user sys < <(tail -1 "$work/time.txt")
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN {printf "%.2f", u + s}')
  local verdict=pass
  [[ " $allowed " == *" $code "* ]] || verdict="FAIL (exit $code)"
  ((rss_kib <= limit)) || verdict="FAIL (memory)"
  awk -v c="$cpu" -v n="${READS:-1}" 'BEGIN {exit !(c <= 10 * n)}' || verdict="FAIL (cpu)"
  printf '%-36s exit %-3s %8s MiB %6ss  %s  %s\n' "$name" "$code" "$(awk -v k="$rss_kib" 'BEGIN {printf "%.1f", k / 1024}')" \
    "$cpu" "$verdict" \
    "$(head -c 160 "$work/out.txt" "$work/err.txt" 2>/dev/null | tr '\n' ' ' | cut -c1-160)"
  if [[ $verdict == pass ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
}

gib=1048576
for f in bomb part600 many dotdot rooted climbing twice truncated; do
  run "Package::read $f.pptx" "$gib" 0 "$reader" package "$work/$f.pptx"
  [[ -x "$engine" ]] && run "slide-editor dump --counts $f.pptx" "$gib" "0 1" "$engine" dump --counts "$work/$f.pptx"
done
READS=3 run "Package::read bomb.pptx x3 at once" 1258291 0 "$reader" package "$work/bomb.pptx" 3
for f in jpeg20000 jpeg65500; do
  run "picture_png $f.jpg" "$gib" 0 "$reader" picture "$work/$f.jpg"
  run "slide picture $f.jpg" "$gib" 0 "$reader" slide-picture "$work/$f.jpg"
done
while read -r f; do
  case $f in
    *.pptx)
      [[ -x "$engine" ]] && run "slide-editor dump --counts $f" "$gib" "0 1" "$engine" dump --counts "$work/hostile/$f"
      # What the deck editor reads of it: opening it (slide 1), listing every
      # slide, and listing its chart pictures.
      run "editor inspect slide 1 of $f" "$gib" 0 "$reader" inspect "$work/hostile/$f" 1
      run "editor inspect $f" "$gib" 0 "$reader" inspect "$work/hostile/$f"
      run "editor charts $f" "$gib" 0 "$reader" charts "$work/hostile/$f"
      ;;
    *) run "slide picture $f" "$gib" 0 "$reader" slide-picture "$work/hostile/$f" ;;
  esac
done <"$work/hostile.txt"
# A radar chart of 100,000 spokes, drawn at the largest width the agents ask for.
[[ -x "$engine" ]] && run "slide-editor render dense_radar.pptx" "$gib" 0 \
  "$engine" render "$work/hostile/dense_radar.pptx" --width 1920 --out "$work/dense_radar"

echo "$passed passed, $failed failed"
((failed == 0))
