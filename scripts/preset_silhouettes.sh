#!/usr/bin/env bash
# Every catalogue preset but textBox and the lines drawn by LibreOffice and
# by slide-editor, with the IoU of their silhouettes in a 4 x 2 in and a
# 2 x 4 in box (tests/node/preset_silhouettes.mjs; CI runs a dozen of them).
#   scripts/preset_silhouettes.sh [BUILD_DIR] [--markdown]   default build/dev
# Builds the slide-editor tool in BUILD_DIR first. Takes about a minute and a
# half; prints one row a preset and exits 1 when a preset held to 0.95 misses.
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build/dev
if [[ $# -gt 0 && "$1" != --* ]]; then
  dir=$1
  shift
fi
[[ -f "$dir/CMakeCache.txt" ]] || { echo "no build tree in $dir (configure one first, see README)" >&2; exit 2; }
cmake --build "$dir" --target slide-editor >/dev/null
tool=$(realpath "$dir/slide-editor/cli/slide-editor")
cd tests/node
exec node preset_silhouettes.mjs --slide-editor "$tool" "$@"
