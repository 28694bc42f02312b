#!/usr/bin/env bash
# Imports every corpus deck and a pptxgenjs deck of 200 slides and 1,000
# pictures three ways:
#  - in process beside its floor: import_time (the reader's import, freed)
#    and import_floor (libzip inflating every entry and libxml2 parsing every
#    XML part once, freed), run in turns HUB_BENCH_RUNS times (default 5), both pinned
#    to the same core, each run giving the median of 3 passes; the median of
#    the runs is the deck's time (CPU time of the thread, so a loaded
#    machine charges neither side for the other's waits) and import/floor
#    its ratio; both under the C allocator settings the engine sets for its
#    bulk reading (HUB_BENCH_ALLOCATOR=default: glibc's defaults);
#  - `slide-editor dump` as a whole program, with its peak resident size
#    (GNU time -v), beside `soffice --headless --convert-to pdf` of the same
#    deck as a loose reference.
#   bench/import_bench.sh [CORPUS_FOLDER]      default ../shared/corpus/pptx
# Builds in a Release tree of its own (build/bench). Prints one row a deck
# and the range of the ratios; the targets are an import within 1.3x of its
# floor, at least 20x LibreOffice's speed and a peak resident size of at most
# 3 x the deck's unpacked size + 64 MiB. Exits 1 when a deck misses a target.
# HUB_BENCH_CPU picks the core (default: the first this script may use).
set -euo pipefail
cd "$(dirname "$0")/.."

corpus=${1:-../shared/corpus/pptx}
dir=build/bench
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHUB_SANITIZE= -DHUB_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" --target slide-editor import_time import_floor -j "${HUB_BENCH_JOBS:-3}" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd tests/node && node picture_deck.mjs "$work/pictures-200x1000.pptx" >/dev/null)

exec python3 - "$dir/slide-editor/cli/slide-editor" "$corpus" "$work" "$dir/bench" <<'PY'
import os, re, statistics, subprocess, sys, zipfile

tool, corpus, work, bench = sys.argv[1:5]
cpu = os.environ.get("HUB_BENCH_CPU") or str(min(os.sched_getaffinity(0)))
rounds = int(os.environ.get("HUB_BENCH_RUNS", "5"))
profile = "-env:UserInstallation=file://" + os.path.join(work, "profile")


def timed(command):
    """Wall seconds and peak resident KiB of one run, or None if it failed."""
    report = os.path.join(work, "time.txt")
    run = subprocess.run(["/usr/bin/time", "-v", "-o", report, *command], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    text = open(report).read()
    if run.returncode != 0:
        return None
    clock = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", text).group(1).split(":")
    seconds = sum(float(part) * 60 ** n for n, part in enumerate(reversed(clock)))
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1))
    return seconds, rss


# Both sides run under the C allocator settings the engine gives itself where
# it reads and draws decks in bulk: `slide-editor render` and the Hub's
# picture threads call render::retain_freed_memory() (mmap threshold 32 MiB,
# trim threshold 256 MiB, these very figures), so decks are read with freed
# memory kept. Under glibc's sliding
# defaults, whether a pass hands its heap back to the system, and faults it
# in again on the next, turns on where the last large frees fall: a byte
# more or less in one record moved decks on either side between 1x and 3x.
# HUB_BENCH_ALLOCATOR=default measures with glibc's defaults instead.
allocator = dict(os.environ)
if os.environ.get("HUB_BENCH_ALLOCATOR") != "default":
    allocator["GLIBC_TUNABLES"] = "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456"


def in_process(program, deck):
    """Median microseconds of three passes of one run, or None if it failed."""
    run = subprocess.run(["taskset", "-c", cpu, os.path.join(bench, program), deck, "3"], capture_output=True,
                         text=True, env=allocator)
    return int(run.stdout.split()[0]) if run.returncode == 0 else None


def against_floor(deck):
    """Median import and floor milliseconds over the paired runs."""
    ours, floor = [], []
    for _ in range(rounds):
        floor.append(in_process("import_floor", deck))
        ours.append(in_process("import_time", deck))
    if None in ours or None in floor:
        return None
    return statistics.median(ours) / 1000, statistics.median(floor) / 1000


def unpacked(path):
    try:
        with zipfile.ZipFile(path) as z:
            return sum(info.file_size for info in z.infolist())
    except zipfile.BadZipFile:
        return None


decks = sorted(os.path.join(corpus, f) for f in os.listdir(corpus) if f.endswith(".pptx"))
decks.append(os.path.join(work, "pictures-200x1000.pptx"))
# LibreOffice makes its profile on the first run; that run is not measured.
subprocess.run(["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", work, decks[0]],
               capture_output=True)

print("%-58s %9s %9s %9s %6s %9s %9s %8s %9s %9s %s" % (
    "deck", "unpack_MB", "import_ms", "floor_ms", "ratio", "dump_ms", "lo_ms", "speedup", "rss_MiB", "bound_MiB",
    "target"))
missed, speedups, shares, ratios = [], [], [], []
for deck in decks:
    size = unpacked(deck)
    if size is None:
        continue  # an archive zip refuses; the dump fails with the reader's message
    runs = [timed([tool, "dump", deck]) for _ in range(3)]
    if None in runs:
        missed.append(os.path.basename(deck) + ": dump failed")
        continue
    paired = against_floor(deck)
    if paired is None:
        missed.append(os.path.basename(deck) + ": import or floor failed")
        continue
    import_ms, floor_ms = paired
    ratio = import_ms / floor_ms
    ratios.append(ratio)
    dump_s = statistics.median(r[0] for r in runs)
    rss_mib = max(r[1] for r in runs) / 1024
    lo = timed(["soffice", profile, "--headless", "--convert-to", "pdf", "--outdir", work, deck])
    bound = 3 * size / 2**20 + 64
    # GNU time reports hundredths of a second; a faster dump counts as 10 ms.
    speedup = lo[0] / max(dump_s, 0.01) if lo else float("nan")
    ok = (lo is None or speedup >= 20) and rss_mib <= bound and ratio <= 1.3
    if not ok:
        missed.append(os.path.basename(deck))
    if lo:
        speedups.append(speedup)
    shares.append(rss_mib / bound)
    print("%-58s %9.2f %9.1f %9.1f %6.2f %9.0f %9s %8s %9.1f %9.1f %s" % (
        os.path.basename(deck)[:58], size / 1e6, import_ms, floor_ms, ratio, dump_s * 1000, "%.0f" % (lo[0] * 1000) if lo else "failed",
        "%.0fx" % speedup if lo else "-", rss_mib, bound, "meets" if ok else "MISSES"))
print("%d decks; import/floor min %.2f, median %.2f, max %.2f; speedup min %.0fx, median %.0fx; "
      "peak RSS at most %.0f%% of its bound" % (
          len(shares), min(ratios), statistics.median(ratios), max(ratios), min(speedups),
          statistics.median(speedups), 100 * max(shares)))
for deck in missed:
    print("missed: " + deck)
sys.exit(1 if missed else 0)
PY
