#!/usr/bin/env bash
# The hub window's native deck editor as an agent calls it, timed against
# what it rests on, in one run (bench/deck_editor_timing.mjs):
#
#   * inspect_presentation of a local 30-slide deck through the official MCP
#     client and `quenda --mcp`, against curl POSTing the deck's preview
#     reference to /mcp/file/inspect; after a warm-up, 50 calls each in
#     turns; target: the tool's median within 1.5x of the route's;
#   * render_slide of each slide at 960 px through file_call, against
#     slide_render::png of the same slide (bench/slide_png_timing.cpp), slide
#     by slide in turns; target: the tool's total within 1.2x.
#
# The deck is the corpus's 28-slide "HowWeRefactor" deck brought to 30 slides
# by the editor's add_slide (DECK_EDITOR_TIMING_DECK names another .pptx of
# at most 30 slides; HUB_SHARED_DIR the shared folder).
#
# Builds quenda and slide_png_timing in a Release tree of its own
# (build/bench); HUB_TIMING_BUILD names another configured tree to use
# instead (a Debug or sanitized tree gives slower, unrepresentative figures).
# The exit status is 0 when both targets are met.
set -euo pipefail
cd "$(dirname "$0")/.."

shared=${HUB_SHARED_DIR:-../shared}
deck=${DECK_EDITOR_TIMING_DECK:-$shared/corpus/pptx/poi-ca.ubc.cs.people_~emhill_presentations_HowWeRefactor.pptx}
[[ -f $deck ]] || { echo "deck_editor_timing: no deck at $deck" >&2; exit 2; }

source bench/timing_build.sh
timing_build quenda slide_png_timing

quenda=$(realpath "$dir/src/main/quenda")
png=$(realpath "$dir/bench/slide_png_timing")

work=$(mktemp -d "${TMPDIR:-/tmp}/deck-editor-timing.XXXXXX")
trap 'rm -rf "$work"' EXIT

node bench/deck_editor_timing.mjs "$quenda" "$png" "$(realpath "$deck")" "${HUB_TIMING_CALLS:-50}" |
  tee "$work/figures.txt"
figures=$(tail -n 1 "$work/figures.txt")

# ---------------------------------------------------------------- report
/usr/bin/python3 - "$figures" <<'PY'
import json, sys
f = json.loads(sys.argv[1])
inspect_ok = f["inspect_ratio"] <= 1.5
render_ok = f["render_ratio"] <= 1.2
print(f"inspect_presentation, {f['slides']} slides, {f['calls']} calls each: tool {f['inspect_ms']:.1f} ms vs route "
      f"{f['inspect_route_ms']:.1f} ms, {f['inspect_ratio']:.2f}x (target <= 1.5x) {'PASS' if inspect_ok else 'FAIL'}")
print(f"render_slide at 960 px, {f['slides']} slides: tool {f['render_total_ms']:.1f} ms vs slide_render::png "
      f"{f['png_total_ms']:.1f} ms, {f['render_ratio']:.2f}x (target <= 1.2x) {'PASS' if render_ok else 'FAIL'}")
sys.exit(0 if inspect_ok and render_ok else 1)
PY
