#!/usr/bin/env bash
# Checks that every source file compiles on its own, as the run command
# (scripts/run.sh) compiles it: file by file, with its precompiled header.
# Configures the run command's tree, builds only its precompiled headers and
# parses each source with -fsyntax-only, in parallel. Arguments go to
# scripts/check_sources.py (--no-pch also drops the precompiled header;
# --proven-by build/test skips the files that tree's unity build has just
# compiled on their own with the same options, as CI does).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-args.sh
cmake -S . -B "$RUN_TREE" -G Ninja "${RUN_CMAKE_ARGS[@]}" >/dev/null
mapfile -t headers < <(ninja -C "$RUN_TREE" -t targets all | sed -n 's/^\([^:]*cmake_pch\.hxx\.gch\): .*/\1/p' | sort -u)
if ((${#headers[@]})); then
  ninja -C "$RUN_TREE" -j "$(nproc)" "${headers[@]}" >/dev/null
fi
exec python3 scripts/check_sources.py "$RUN_TREE" "$@"
