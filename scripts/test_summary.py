#!/usr/bin/env python3
"""Counts what a test run ran, after CTest.

CTest runs one test per GoogleTest suite, per script and per Node test file,
so its own count hides the cases inside them, and a case that skipped itself
looks passed. Each GoogleTest suite writes its XML and each Node test its
JUnit report into BUILD/test-results; CTest's JUnit report (--output-junit)
covers the rest. This reads them all, lists every skip with its reason and
ends with one line:

    tests: N passed, N failed, N skipped

  test_summary.py BUILD_DIR CTEST_JUNIT [--require]

--require (CI, HUB_REQUIRE_PEERS=1): any skip fails the run. The exit code
is 1 when anything failed or, with --require, skipped; else 0.
"""
import argparse
import collections
import os
import sys
import xml.etree.ElementTree as ET


def leaf_cases(root):
    """Every test case of a GoogleTest XML or a Node JUnit report."""
    for case in root.iter("testcase"):
        yield case


def case_outcome(case):
    """('passed'|'failed'|'skipped', reason) of one case."""
    if case.find("failure") is not None or case.find("error") is not None:
        return "failed", ""
    skipped = case.find("skipped")
    if skipped is not None or case.get("result") == "skipped" or case.get("status") == "notrun":
        reason = skipped.get("message", "") if skipped is not None else ""
        return "skipped", reason
    return "passed", ""


def first_line(text):
    for line in (text or "").splitlines():
        line = line.strip()
        if line:
            return line
    return ""


def skip_reason(output):
    """The line a skipped script or Node test printed about why."""
    lines = [line.strip() for line in (output or "").splitlines() if line.strip()]
    for line in lines:
        if line.startswith("SKIP:"):
            return line[len("SKIP:"):].strip()
    for line in lines:
        if "is missing" in line:
            return line
    return lines[-1] if lines else "no reason given"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("ctest_junit")
    parser.add_argument("--require", action="store_true")
    options = parser.parse_args()

    results = os.path.join(options.build_dir, "test-results")
    counts = collections.Counter()
    skips = collections.defaultdict(list)  # reason -> [where]
    failures = []

    try:
        ctest = ET.parse(options.ctest_junit).getroot()
    except (OSError, ET.ParseError) as error:
        print(f"test summary: cannot read CTest's report {options.ctest_junit}: {error}")
        print("tests: 0 passed, 1 failed, 0 skipped")
        return 1

    for test in ctest.iter("testcase"):
        name = test.get("name", "")
        status = test.get("status", "")
        output = "".join(node.text or "" for node in test.iter("system-out"))
        ctest_failed = status == "fail" or test.find("failure") is not None
        ctest_skipped = status in ("notrun", "disabled") or test.find("skipped") is not None
        own = os.path.join(results, name.replace("/", "_") + ".xml")
        inside = collections.Counter()
        if os.path.exists(own) and not ctest_skipped:
            try:
                for case in leaf_cases(ET.parse(own).getroot()):
                    outcome, reason = case_outcome(case)
                    inside[outcome] += 1
                    where = f"{name} {case.get('classname', '')}.{case.get('name', '')}".strip()
                    if outcome == "skipped":
                        skips[first_line(reason) or "no reason given"].append(where)
                    elif outcome == "failed":
                        failures.append(where)
            except ET.ParseError:
                inside.clear()
        if inside:
            counts.update(inside)
            # A program that failed after its cases passed (a sanitizer's
            # report at exit, a crash between cases) still failed.
            if ctest_failed and inside["failed"] == 0:
                counts["failed"] += 1
                failures.append(f"{name} (the program failed; its cases did not say why)")
        elif ctest_failed:
            counts["failed"] += 1
            failures.append(name)
        elif ctest_skipped:
            counts["skipped"] += 1
            skips[skip_reason(output)].append(name)
        else:
            counts["passed"] += 1

    if skips:
        print(f"Skipped, by reason ({sum(len(v) for v in skips.values())}):")
        for reason, where in sorted(skips.items(), key=lambda item: (-len(item[1]), item[0])):
            print(f"  {reason}")
            for place in where[:5]:
                print(f"      {place}")
            if len(where) > 5:
                print(f"      ... and {len(where) - 5} more")
    if failures:
        print(f"Failed ({len(failures)}):")
        for place in failures:
            print(f"  {place}")
    if options.require and skips:
        print("HUB_REQUIRE_PEERS=1: every check must run, and the skips above did not.")
    print(f"tests: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    return 1 if counts["failed"] or (options.require and counts["skipped"]) else 0


if __name__ == "__main__":
    sys.exit(main())
