#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer programs with Debian's clang (in a
# build tree of their own, build/fuzz) and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS]     e.g. scripts/fuzz.sh package_read 600
# TARGET is the name given to hub_fuzz_target; SECONDS defaults to 60.
# Inputs that reach new code collect in build/fuzz/corpus/TARGET and are kept
# for the next run. An input that crashes, leaks, trips the undefined
# behaviour checks or takes longer than 10 s is written into the target's
# findings folder in the source tree: the normal test run replays it from then
# on, so commit it together with its fix. Extra libFuzzer options may follow
# in HUB_FUZZ_ARGS (e.g. HUB_FUZZ_ARGS="-jobs=4 -workers=4").
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:?usage: scripts/fuzz.sh TARGET [SECONDS]}
seconds=${2:-60}
dir=build/fuzz

bash scripts/install-deps.sh
# fuzzer-no-link puts libFuzzer's coverage hooks into every library the
# target uses; the target itself links the fuzzer's main.
cmake -S . -B "$dir" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHUB_FUZZ=ON \
  -DHUB_SANITIZE=fuzzer-no-link,address,undefined \
  -DHUB_BUILD_BENCH=OFF -DHUB_TEST_PCH=OFF >/dev/null
cmake --build "$dir" --target "fuzz_$target" -j "${HUB_FUZZ_JOBS:-3}"

env_file="$dir/fuzz-targets/$target.env"
if [[ ! -f "$env_file" ]]; then
  echo "fuzz: no fuzz target named $target" >&2
  exit 2
fi
# shellcheck source=/dev/null
source "$env_file"

corpus="$dir/corpus/$target"
mkdir -p "$corpus" "$findings"
options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1 -artifact_prefix="$findings/")
[[ -n "$dict" ]] && options+=(-dict="$dict")
# The target's own options (hub_fuzz_target OPTIONS), e.g. the memory limits
# the deck readers must keep.
# shellcheck disable=SC2206
[[ -n "${target_options:-}" ]] && options+=($target_options)
# shellcheck disable=SC2086
exec "$program" "${options[@]}" ${HUB_FUZZ_ARGS:-} "$corpus" "$seeds" "$findings"
