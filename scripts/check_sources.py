#!/usr/bin/env python3
"""Checks that every source file compiles on its own.

CI compiles in unity batches, where a file can lean on the includes of the
files batched before it; the run command (scripts/run.sh) compiles file by
file, so a missing #include breaks it and nothing else. This reads the
compile commands of a tree configured as the run command configures it and
runs each one with -fsyntax-only, in parallel.

  check_sources.py BUILD_DIR [--no-pch] [--jobs N] [--only SUBSTRING]
                   [--proven-by UNITY_BUILD_DIR]

--no-pch drops the precompiled header as well, which shows a file that
compiles only because the header brings in what it forgot (slower: every
file then parses the standard and Boost headers itself).

--proven-by names a unity tree that has just been built (scripts/test.sh's):
the first file of each of its batches, and each file it compiles alone, was
compiled there on its own, so it is not parsed again when its compile there
equals the one here in everything that decides what a file may use (include
paths, definitions, language options and the precompiled header's list of
headers; optimisation, debug information, warnings short of errors and
sanitizers aside). That is about a fifth of the files. A tree that is not
up to date, as after a failed build, proves nothing.
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import time


# Options whose value is the argument after them. CMake writes a compile
# command as "... -o OBJECT -c SOURCE", so the value of -c is the source.
SEPARATE_VALUE_OPTIONS = ("-o", "-c", "-include", "-isystem", "-iquote", "-I", "-D", "-U", "-x")


def compile_arguments(command: str) -> tuple[str, list[tuple[str, str | None]]]:
    """The compiler of a compile command, and its arguments as (option,
    value) pairs; the value is None for an option that takes none apart."""
    args = shlex.split(command)
    pairs: list[tuple[str, str | None]] = []
    i = 1
    while i < len(args):
        if args[i] in SEPARATE_VALUE_OPTIONS and i + 1 < len(args):
            pairs.append((args[i], args[i + 1]))
            i += 2
        else:
            pairs.append((args[i], None))
            i += 1
    return args[0], pairs


def is_pch_include(option: str, value: str | None) -> bool:
    return option == "-include" and value is not None and value.endswith("cmake_pch.hxx")


def syntax_command(command: str, no_pch: bool) -> list[str]:
    compiler, arguments = compile_arguments(command)
    out = [compiler]
    for option, value in arguments:
        if option == "-o" or option.startswith("-g"):
            continue
        if no_pch and (option == "-Winvalid-pch" or is_pch_include(option, value)):
            continue
        if option == "-c":
            out.append(value)
        else:
            out += [option] if value is None else [option, value]
    # A precompiled header that does not fit the flags would be read as text
    # again without a word; the check must use the one the build uses.
    if not no_pch:
        out.append("-Werror=invalid-pch")
    out.append("-fsyntax-only")
    return out


# Options that do not change which names a file can use or whether it parses.
# NDEBUG only switches assert() off: no source here tests it.
IGNORED_OPTIONS = re.compile(
    r"-O.*|-g.*|-W(?!error|invalid-pch).*|-fsanitize.*|-fno-sanitize.*|-fno-omit-frame-pointer"
    r"|-ffunction-sections|-fdata-sections|--param=.*|-DNDEBUG|-fPIC|-fPIE|-pie")


def parse_options(command: str, tree: str) -> tuple[list[str], str]:
    """The options that decide what a file may use, with the tree's own path
    replaced, and the text of the precompiled header's list of headers."""
    kept: list[str] = []
    pch = ""
    for option, value in compile_arguments(command)[1]:
        if option in ("-o", "-c"):
            continue
        if is_pch_include(option, value):
            with open(value, encoding="utf-8") as f:
                pch = f.read()
        elif value is not None:
            kept.append(option + value.replace(tree, "<tree>"))
        elif not IGNORED_OPTIONS.fullmatch(option):
            kept.append(option.replace(tree, "<tree>"))
    return sorted(kept), pch


def proven_by_unity_tree(unity_dir: str, root: str) -> dict[str, tuple[list[str], str]]:
    """Source -> the options it was compiled with on its own in the unity tree,
    for the first file of each batch and each file outside the batches;
    leaving out those whose objects are not up to date."""
    with open(os.path.join(unity_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    alone: dict[str, tuple[list[str], str]] = {}
    objects: dict[str, str] = {}
    for entry in entries:
        source = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        if re.search(r"/Unity/unity_[^/]*\.cxx$", source):
            with open(source, encoding="utf-8") as f:
                batch = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
            if not batch:
                continue
            source = os.path.realpath(batch[0])
        elif not source.startswith(root + os.sep) or source.startswith(unity_dir + os.sep):
            continue
        args = shlex.split(entry["command"])
        objects[args[args.index("-o") + 1]] = source
        alone[source] = parse_options(entry["command"], unity_dir)
    # Ninja knows whether each of those objects was built from the sources
    # and flags as they are now; one it would build again (a failed or
    # stale build, or a target the default build leaves out) proves nothing.
    ninja = shutil.which("ninja")
    if not ninja or not objects:
        return {}
    result = subprocess.run([ninja, "-C", unity_dir, "-n", "-d", "explain", *objects], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print(f"check_sources: could not ask ninja about {unity_dir}, so it proves no file")
        return {}
    # Every reason ninja gives names the object it would build again.
    stale = {word.strip("'()") for line in result.stdout.splitlines() if line.startswith("ninja explain:")
             for word in line.split()}
    for output, source in objects.items():
        if output in stale:
            alone.pop(source, None)
    return alone


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--no-pch", action="store_true")
    # The cores this process may run on (taskset, a container's limit), not
    # the machine's: more compilers than cores only share them out slower.
    parser.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)) or 2)
    parser.add_argument("--only", default="")
    parser.add_argument("--proven-by", default="")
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
    proven = 0
    if options.proven_by and not options.no_pch:
        alone = proven_by_unity_tree(os.path.realpath(options.proven_by), root)
        unproven = [e for e in entries
                    if alone.get(os.path.realpath(e["file"])) != parse_options(e["command"], build)]
        proven = len(entries) - len(unproven)
        entries = unproven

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
    also = f", {proven} more as the first of a batch in {options.proven_by}" if proven else ""
    print(f"check_sources: {proven + len(entries) - len(failed)} of {proven + len(entries)} source files compile "
          f"on their own {mode} ({len(entries)} parsed here in {seconds:.0f} s{also})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
