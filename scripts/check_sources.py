#!/usr/bin/env python3
"""Checks that every source file compiles on its own.

CI compiles in unity batches, where a file can lean on the includes of the
files batched before it; the run command (scripts/run.sh) compiles file by
file, so a missing #include breaks it and nothing else. This reads the
compile commands of a tree configured as the run command configures it and
runs each one with -fsyntax-only, in parallel.

  check_sources.py BUILD_DIR [--no-pch] [--jobs N] [--only SUBSTRING]

--no-pch drops the precompiled header as well, which shows a file that
compiles only because the header brings in what it forgot (slower: every
file then parses the standard and Boost headers itself).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time


def syntax_command(command: str, no_pch: bool) -> list[str]:
    args = shlex.split(command)
    out: list[str] = []
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "-o" or (no_pch and arg == "-include" and args[i + 1].endswith("cmake_pch.hxx")):
            i += 2
            continue
        if arg == "-c" or arg.startswith("-g") or (no_pch and arg == "-Winvalid-pch"):
            i += 1
            continue
        out.append(arg)
        i += 1
    # A precompiled header that does not fit the flags would be read as text
    # again without a word; the check must use the one the build uses.
    if not no_pch:
        out.append("-Werror=invalid-pch")
    out.append("-fsyntax-only")
    return out


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--no-pch", action="store_true")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--only", default="")
    options = parser.parse_args()

    root = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    build = os.path.realpath(options.build_dir)
    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    # Generated sources live in the build tree and are written by programs,
    # not people; only the checked-in ones are looked at.
    entries = [e for e in entries
               if os.path.realpath(e["file"]).startswith(root + os.sep)
               and not os.path.realpath(e["file"]).startswith(build + os.sep)
               and options.only in e["file"]]
    if not entries:
        print(f"check_sources: no source files in {build}/compile_commands.json", file=sys.stderr)
        return 1

    def run(entry):
        result = subprocess.run(syntax_command(entry["command"], options.no_pch), cwd=entry["directory"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return entry["file"], result.returncode, result.stdout

    started = time.monotonic()
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        for name, code, output in pool.map(run, entries):
            if code != 0:
                failed.append(name)
                errors = [line for line in output.splitlines() if re.search(r"error", line)]
                print(f"--- {os.path.relpath(name, root)} does not compile on its own:")
                print("\n".join(errors[:12]))
    seconds = time.monotonic() - started
    mode = "without the precompiled header" if options.no_pch else "with the run command's precompiled header"
    print(f"check_sources: {len(entries) - len(failed)} of {len(entries)} source files compile on their own "
          f"{mode} ({seconds:.0f} s)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
