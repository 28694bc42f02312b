#!/usr/bin/env python3
"""Holds the three helpers that need a peer (peers.h, peers.py, peers.mjs) to
one behaviour: a missing item skips with a text naming it and its installer,
and with HUB_REQUIRE_PEERS=1 fails with that text; the skip is one the test
summary counts, with its reason.

  peers_check.py CPP_FIXTURE NODE

Each language's fixture needs an item that this check takes away: an empty
corpus (HUB_SHARED_DIR), node_modules moved aside (HUB_NODE_DIR), a program
off PATH; and one item that is there, which must run.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "scripts"))
import test_summary  # noqa: E402

CASES = [
    # (what is taken away, the item, a text the message must hold)
    ("an empty corpus", "corpus/pptx", "corpus/pptx is missing or empty"),
    ("node_modules moved aside", "ajv", "the npm package ajv is missing"),
    ("a program off PATH", "soffice", "soffice is missing: scripts/install-deps.sh installs libreoffice-impress-nogui"),
    ("nothing: the item is here", "/usr/bin/python3", None),
]


def environment(scratch, require):
    shared = os.path.join(scratch, "shared")
    os.makedirs(os.path.join(shared, "corpus", "pptx"), exist_ok=True)
    node_dir = os.path.join(scratch, "node")
    os.makedirs(node_dir, exist_ok=True)
    path_dir = os.path.join(scratch, "bin")
    os.makedirs(path_dir, exist_ok=True)
    env = dict(os.environ, HUB_SHARED_DIR=shared, HUB_NODE_DIR=node_dir, PATH=path_dir)
    env.pop("HUB_REQUIRE_PEERS", None)
    if require:
        env["HUB_REQUIRE_PEERS"] = "1"
    return env


def one_case(report):
    cases = list(test_summary.leaf_cases(ET.parse(report).getroot()))
    if len(cases) != 1:
        return None, f"{len(cases)} cases in {report}"
    outcome, reason = test_summary.case_outcome(cases[0])
    failure = cases[0].find("failure")
    if failure is not None:
        reason = (failure.get("message") or "") + (failure.text or "")
    return outcome, reason


def run_cpp(fixture, node, item, env, scratch):
    report = os.path.join(scratch, "cpp.xml")
    run = subprocess.run([fixture, "--gtest_also_run_disabled_tests", "--gtest_filter=DISABLED_PeerFixture.*",
                          f"--gtest_output=xml:{report}"], env=dict(env, PEER_ITEM=item),
                         capture_output=True, text=True, timeout=120)
    outcome, reason = one_case(report)
    return run.returncode, outcome, reason + run.stdout


def run_python(fixture, node, item, env, scratch):
    run = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "peers_fixtures", "need_fixture.py"), item],
                         env=env, capture_output=True, text=True, timeout=120)
    outcome = {0: "passed", 77: "skipped"}.get(run.returncode, "failed")
    return run.returncode, outcome, run.stdout


def run_node(fixture, node, item, env, scratch):
    report = os.path.join(scratch, "node.xml")
    run = subprocess.run([node, "--test", "--test-reporter=junit", f"--test-reporter-destination={report}",
                          os.path.join(HERE, "peers_fixtures", "need_fixture.test.mjs")],
                         env=dict(env, PEER_ITEM=item), capture_output=True, text=True, timeout=120)
    outcome, reason = one_case(report)
    return run.returncode, outcome, reason


def main():
    fixture, node = sys.argv[1], sys.argv[2]
    faults = []
    checked = 0
    for language, runner in (("C++", run_cpp), ("Python", run_python), ("Node", run_node)):
        for taken, item, text in CASES:
            for require in (False, True):
                with tempfile.TemporaryDirectory(prefix="peers-check-") as scratch:
                    code, outcome, said = runner(fixture, node, item, environment(scratch, require), scratch)
                where = f"{language}, {taken}, HUB_REQUIRE_PEERS={'1' if require else 'unset'}"
                checked += 1
                if text is None:
                    if outcome != "passed" or code != 0:
                        faults.append(f"{where}: {outcome} (exit {code}), not run: {said}")
                    continue
                wanted = "failed" if require else "skipped"
                if outcome != wanted:
                    faults.append(f"{where}: {outcome} (exit {code}), not {wanted}: {said}")
                elif text not in (said or ""):
                    faults.append(f"{where}: the text does not name the item and its installer: {said!r}")
                elif (require and code == 0) or (not require and code not in (0, 77)):
                    # A failure must fail the program; a skip leaves it 0, or
                    # 77 for a script, which CTest counts as skipped.
                    faults.append(f"{where}: exit {code}")
    for fault in faults:
        print(fault)
    print(f"{checked} cases, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
