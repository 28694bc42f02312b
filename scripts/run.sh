#!/usr/bin/env bash
# Installs what is missing, builds Hub and starts it. Arguments go to quenda.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_BUILD_TESTS=OFF -DHUB_BUILD_BENCH=OFF
exec build/release/src/main/quenda "$@"
