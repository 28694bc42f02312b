#!/usr/bin/env python3
"""`slide-editor dump --counts` (and `dump`) on the decks of
tests/support/hostile_inputs.py: each small file asks for gigabytes of model,
and each must end with status 0 and the import budget's warning, or status 1
with the limit's message, never a signal; a slide listed again is still a
slide of its own, and a master named again is read once. `slide-editor
render` draws the slide of blurs past the picture's budget for blurring,
with its warning, and the slide of a word of 150,000 letters with the
warning that its text was cut. The pictures of the deck of 38,000 linked
pictures are all read.

usage: hostile_decks_test.py SLIDE_EDITOR
"""
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import hostile_inputs  # noqa: E402

BUDGET_SPENT = ("[sheetloom_pptx::read] pptx: the deck passed the import budget (256 MB of model); "
                "later shapes and text dropped")
MARKUP_SPENT = ("[sheetloom_pptx::read] pptx: the deck passed the import budget (512 MB of slide markup read); "
                "later shapes and text dropped")
BLURS_SPENT = "[sheetloom_render] the picture's blurs passed their budget; the later ones are drawn unblurred"
DASHES_SPENT = "[sheetloom_render] the picture's dashes passed their budget; the later dashed lines are drawn solid"
TEXT_CUT = "[sheetloom_render] slide 0 holds more text than a picture lays out; the text past it is left out"
SHAPES_SPENT = ("[sheetloom_pptx::read] pptx: the deck passed the import budget (100000 shapes); "
                "later shapes and text dropped")


def run(tool, *args):
    return subprocess.run([tool, *args], capture_output=True, timeout=600)


def check_counts(tool, folder, name, expect):
    """Runs --counts on one deck and gives the failures of `expect`."""
    done = run(tool, "dump", "--counts", os.path.join(folder, name))
    if done.returncode < 0:
        return ["%s: killed by signal %d" % (name, -done.returncode)]
    if done.returncode != 0:
        return ["%s: status %d, %r" % (name, done.returncode, done.stderr[-300:])]
    counts = json.loads(done.stdout)
    warnings = done.stderr.decode("utf-8", "replace").splitlines()
    return ["%s: %s" % (name, problem) for problem in expect(counts, warnings)]


def repeated_slide(counts, warnings):
    # The first listings hold the shapes the budget paid for; every listing
    # is still a slide.
    shapes = [s["shapes"] for s in counts["per_slide"]]
    if counts["slides"] != 10000:
        yield "%d slides, not one for each of the 10,000 listings" % counts["slides"]
    if shapes[:3] != [20000, 20000, 20000] or shapes[-1] != 0:
        yield "shapes per listing %r ... %r" % (shapes[:5], shapes[-1])
    if not 0 < sum(shapes) < 100000:
        yield "%d shapes in all" % sum(shapes)
    # Which limit is passed first follows the size of a shape's record: the
    # count of shapes or the bytes of model they make. Exactly one is told.
    spent = [w for w in warnings if w in (BUDGET_SPENT, SHAPES_SPENT)]
    if len(spent) != 1:
        yield "budget warnings %r in %r" % (spent, warnings[:5])


def repeated_text_slide(counts, warnings):
    # The budget pays for the shape's text on the first listing or two; the
    # shape stays on those, and every listing after them is an empty slide.
    shapes = [s["shapes"] for s in counts["per_slide"]]
    if counts["slides"] != 10000:
        yield "%d slides, not one for each of the 10,000 listings" % counts["slides"]
    if shapes[0] != 1 or shapes[-1] != 0 or sum(shapes) > 3:
        yield "shapes per listing %r ... %r, %d in all" % (shapes[:5], shapes[-1], sum(shapes))
    if warnings != [BUDGET_SPENT]:
        yield "warnings %r" % warnings[:5]


def one_shape_a_listing(counts, warnings):
    # Every listing builds the frame's small group or object within the
    # budget; the megabytes of parts behind it are read once, not 10,000
    # times.
    shapes = [s["shapes"] for s in counts["per_slide"]]
    if counts["slides"] != 10000:
        yield "%d slides, not one for each of the 10,000 listings" % counts["slides"]
    if set(shapes) != {1}:
        yield "shapes per listing %r ... %r" % (shapes[:5], shapes[-1])
    if warnings:
        yield "warnings %r" % warnings[:5]


def repeated_chart_slide(counts, warnings):
    # Each listing's chart holds the 1 MB part's text: the budget pays for the
    # charts of the first few hundred listings, and every listing after them
    # is a slide without one.
    series = [s["series"] for s in counts["per_slide"]]
    if counts["slides"] != 10000:
        yield "%d slides, not one for each of the 10,000 listings" % counts["slides"]
    if series[0] != 1 or series[-1] != 0 or not 100 <= sum(series) <= 1000:
        yield "series per listing %r ... %r, %d in all" % (series[:5], series[-1], sum(series))
    if warnings != [BUDGET_SPENT]:
        yield "warnings %r" % warnings[:5]


def repeated_extension_slide(counts, warnings):
    # The budget pays for a couple of hundred copies of the 1.2 MB extension
    # list; every listing is still a slide.
    if counts["slides"] != 10000:
        yield "%d slides, not one for each of the 10,000 listings" % counts["slides"]
    if warnings != [BUDGET_SPENT]:
        yield "warnings %r" % warnings[:5]


def repeated_timing_slide(counts, warnings):
    # The listings' walks stop once 512 MB of markup has been walked; every
    # listing is still a slide.
    if counts["slides"] != 10000:
        yield "%d slides, not one for each of the 10,000 listings" % counts["slides"]
    if warnings != [MARKUP_SPENT]:
        yield "warnings %r" % warnings[:5]


def paragraph_flood(counts, warnings):
    # The shapes read before the budget ran out keep the text it paid for;
    # the ones after are dropped with the warning. How many paragraphs the
    # budget pays for follows the size of a paragraph's record (it may run
    # out inside the third shape's text), so the check is that the flood is
    # cut, with the one warning, not where.
    if counts["slides"] != 1 or not 1 <= counts["per_slide"][0]["shapes"] <= 3:
        yield "counts %r" % counts
    if warnings != [BUDGET_SPENT]:
        yield "warnings %r" % warnings


def linked_pictures(counts, warnings):
    if [s["shapes"] for s in counts["per_slide"]] != [19000, 19000]:
        yield "shapes per slide %r" % [s["shapes"] for s in counts["per_slide"]]
    if warnings:
        yield "warnings %r" % warnings


def within_budget(counts, warnings):
    if counts["slides"] != 1:
        yield "counts %r" % counts
    if any("import budget" in w for w in warnings):
        yield "budget spent: %r" % warnings


def check_render(tool, folder, name, warning):
    """Draws the deck's slides and gives what is wrong: a status, no picture,
    or the warning missing from what was written to standard error."""
    out = os.path.join(folder, name + ".pictures")
    done = run(tool, "render", os.path.join(folder, name), "--out", out)
    if done.returncode != 0:
        return ["%s render: status %d, %r" % (name, done.returncode, done.stderr[-300:])]
    problems = []
    if not os.path.isfile(os.path.join(out, "slide-1.png")):
        problems.append("%s render: no slide-1.png" % name)
    if warning not in done.stderr.decode("utf-8", "replace").splitlines():
        problems.append("%s render: no %r in %r" % (name, warning, done.stderr[-300:]))
    return problems


def main():
    tool = sys.argv[1]
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        hostile_inputs.write_all(folder)
        failures += check_counts(tool, folder, "repeated_slide.pptx", repeated_slide)
        failures += check_counts(tool, folder, "repeated_text_slide.pptx", repeated_text_slide)
        failures += check_counts(tool, folder, "repeated_smartart_slide.pptx", one_shape_a_listing)
        failures += check_counts(tool, folder, "repeated_object_slide.pptx", one_shape_a_listing)
        failures += check_counts(tool, folder, "repeated_extension_slide.pptx", repeated_extension_slide)
        failures += check_counts(tool, folder, "repeated_timing_slide.pptx", repeated_timing_slide)
        failures += check_counts(tool, folder, "repeated_chart_slide.pptx", repeated_chart_slide)
        failures += check_counts(tool, folder, "paragraph_flood.pptx", paragraph_flood)
        failures += check_counts(tool, folder, "repeated_master.pptx", within_budget)
        failures += check_counts(tool, folder, "nested_group_scale.pptx", within_budget)
        failures += check_counts(tool, folder, "linked_pictures.pptx", linked_pictures)
        # The master named 1,000 times is one master, read once.
        done = run(tool, "dump", os.path.join(folder, "repeated_master.pptx"))
        if done.returncode != 0:
            failures.append("repeated_master.pptx dump: status %d" % done.returncode)
        else:
            masters = json.loads(done.stdout)["masters"]
            if len(masters) != 1 or len(masters[0]["shapes"]) != 2002:
                failures.append("repeated_master.pptx: %d masters" % len(masters))
        failures += check_render(tool, folder, "blurred_shapes.pptx", BLURS_SPENT)
        failures += check_render(tool, folder, "dashed_shapes.pptx", DASHES_SPENT)
        failures += check_counts(tool, folder, "long_text.pptx", within_budget)
        failures += check_render(tool, folder, "long_text.pptx", TEXT_CUT)
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
