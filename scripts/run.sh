#!/usr/bin/env bash
# Installs what is missing, builds Hub and starts it. Arguments go to quenda.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/run-args.sh
bash scripts/install-deps.sh
bash scripts/build.sh "$RUN_TREE" "${RUN_CMAKE_ARGS[@]}"
exec "$RUN_TREE/src/main/quenda" "$@"
