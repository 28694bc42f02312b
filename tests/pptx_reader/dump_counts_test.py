#!/usr/bin/env python3
"""Holds `slide-editor dump --counts` against deck_counts.py on every corpus
deck, and checks that the decks whose archives do not open fail with the
reader's message and status 1. Needs the corpus (tests/support/peers.py).

usage: dump_counts_test.py SLIDE_EDITOR
"""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import peers  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
def first_difference(ours, theirs):
    if ours["slides"] != theirs["slides"]:
        return "slides: %d, independently %d" % (ours["slides"], theirs["slides"])
    for n, (a, b) in enumerate(zip(ours["per_slide"], theirs["per_slide"]), 1):
        for key in ("shapes", "series", "texts"):
            if a[key] != b[key]:
                return "slide %d %s: %r, independently %r" % (n, key, a[key], b[key])
    return None


def main():
    tool = sys.argv[1]
    peers.need("corpus/pptx")
    failures = []
    decks = peers.corpus_decks()
    for path in decks:
        name = os.path.basename(path)
        run = subprocess.run([tool, "dump", "--counts", path], capture_output=True, timeout=300)
        if peers.known_non_package(path):
            if run.returncode != 1 or b"not a PPTX file: " not in run.stderr or run.stdout:
                failures.append("%s: status %d, %r" % (name, run.returncode, run.stderr[:200]))
            continue
        if run.returncode != 0:
            failures.append("%s: status %d, %r" % (name, run.returncode, run.stderr[:200]))
            continue
        theirs = subprocess.run([sys.executable, os.path.join(HERE, "tools", "deck_counts.py"), path],
                                capture_output=True, check=True, timeout=300)
        difference = first_difference(json.loads(run.stdout), json.loads(theirs.stdout))
        if difference:
            failures.append("%s: %s" % (name, difference))
    for f in failures:
        print(f)
    print("%d decks, %d failures" % (len(decks), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
