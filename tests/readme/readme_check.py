#!/usr/bin/env python3
"""Keeps README.md and docs/ true.

    readme_check.py SOURCE_DIR QUENDA SLIDE_EDITOR

1. Runs the README's examples. Every ```sh block is run line by line with
   bash, in a temporary folder and with a temporary home (no Hub runs there),
   the build's quenda and slide-editor first on PATH, and deck.pptx and
   picture.emf copied from the shared corpus. A line's trailing "# exits N"
   is the exit code it must end with (0 without one). A file a command names
   after --png, --svg or ">" must exist afterwards and not be empty. A
   ```text block right after a ```sh block is output the block must show:
   each of its lines must match a whole line of that output, "…" standing
   for any text.
2. Checks every relative link of README.md and docs/*.md: the file must
   exist and an anchor must name a heading of it; README.md must link into
   docs/, and every page of docs/ must be reachable from README.md.
3. Checks that the module table of docs/architecture.md lists every module
   folder under src/.
"""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
import peers  # noqa: E402

DECK = "poi-testPPT.pptx"
PICTURE = "poi-wrench.emf"
EXITS = re.compile(r"\s+#\s*exits\s+(\d+)\s*$")
FENCE = re.compile(r"^```(\S*)\s*$")
LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")


def fenced_blocks(text: str) -> list[tuple[str, list[str]]]:
    """(info string, lines) of every fenced block, in order."""
    blocks: list[tuple[str, list[str]]] = []
    info, lines = None, []
    for line in text.splitlines():
        fence = FENCE.match(line)
        if info is None and fence:
            info, lines = fence.group(1), []
        elif info is not None and line.startswith("```"):
            blocks.append((info, lines))
            info = None
        elif info is not None:
            lines.append(line)
    if info is not None:
        raise SystemExit("README.md: a fenced block is not closed")
    return blocks


def written_files(command: str) -> list[str]:
    names = re.findall(r"--(?:png|svg)\s+(\S+)", command)
    names += re.findall(r">\s*(\S+)", command)
    return names


def example_env(home: Path, bins: list[Path]) -> dict[str, str]:
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("PLOTWRIGHT_", "XDG_")) and k != "TMPDIR"}
    env["HOME"] = str(home)
    env["TMPDIR"] = str(home / "tmp")
    env["PATH"] = os.pathsep.join([*(str(b) for b in bins), env.get("PATH", "/usr/bin:/bin")])
    return env


def line_pattern(expected: str) -> re.Pattern[str]:
    return re.compile("".join(".*" if part == "…" else re.escape(part)
                              for part in re.split("(…)", expected.rstrip())))


def check_examples(readme: str, quenda: Path, slide_editor: Path) -> list[str]:
    problems: list[str] = []
    blocks = fenced_blocks(readme)
    runnable = [i for i, (info, _) in enumerate(blocks) if info == "sh"]
    if not runnable:
        return ["README.md shows no ```sh example"]
    with tempfile.TemporaryDirectory(prefix="readme-check-") as scratch:
        work = Path(scratch) / "work"
        home = Path(scratch) / "home"
        work.mkdir()
        (home / "tmp").mkdir(parents=True)
        shutil.copyfile(peers.shared("corpus/pptx") / DECK, work / "deck.pptx")
        shutil.copyfile(peers.shared("corpus/metafile") / PICTURE, work / "picture.emf")
        env = example_env(home, [quenda.parent, slide_editor.parent])
        for index in runnable:
            output: list[str] = []
            for command in blocks[index][1]:
                if not command.strip() or command.lstrip().startswith("#"):
                    continue
                exits = EXITS.search(command)
                wanted = int(exits.group(1)) if exits else 0
                for name in written_files(command):
                    (work / name).unlink(missing_ok=True)
                done = subprocess.run(["bash", "-c", command], cwd=work, env=env,
                                      capture_output=True, text=True, timeout=120)
                output += (done.stdout + done.stderr).splitlines()
                if done.returncode != wanted:
                    problems.append(f"`{command}` exited {done.returncode}, README says {wanted}:\n"
                                    f"{done.stdout[-2000:]}{done.stderr[-2000:]}")
                for name in written_files(command):
                    if not (work / name).is_file() or (work / name).stat().st_size == 0:
                        problems.append(f"`{command}` wrote nothing into {name}")
            following = blocks[index + 1] if index + 1 < len(blocks) else None
            if following and following[0] == "text":
                for expected in following[1]:
                    if not expected.strip():
                        continue
                    pattern = line_pattern(expected)
                    if not any(pattern.fullmatch(line.rstrip()) for line in output):
                        problems.append(f"the output of README block {index + 1} has no line like "
                                        f"{expected!r}:\n" + "\n".join(output[-40:]))
    return problems


def anchor_of(heading: str) -> str:
    """The anchor a Markdown renderer gives a heading."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(page: Path) -> set[str]:
    headings = re.findall(r"^#+\s+(.*)$", page.read_text(encoding="utf-8"), re.MULTILINE)
    return {anchor_of(h) for h in headings}


def check_links(root: Path) -> list[str]:
    problems: list[str] = []
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    if len(pages) == 1:
        return ["docs/ holds no page"]
    targets: dict[Path, set[Path]] = {}
    for page in pages:
        text = re.sub(r"```.*?```", "", page.read_text(encoding="utf-8"), flags=re.DOTALL)
        targets[page] = set()
        for link in LINK.findall(text):
            if re.match(r"^[a-z]+:", link):
                continue
            path, _, anchor = link.partition("#")
            target = (page.parent / path).resolve() if path else page
            name = f"{page.relative_to(root)}: link {link}"
            if not target.exists():
                problems.append(f"{name} names no file")
                continue
            if target.is_dir():
                continue
            targets[page].add(target)
            if anchor and anchor not in anchors(target):
                problems.append(f"{name} names no heading of {target.relative_to(root)}")
    if not any(t.parent == root / "docs" for t in targets[root / "README.md"]):
        problems.append("README.md links no page of docs/")
    reached, todo = set(), [root / "README.md"]
    while todo:
        page = todo.pop()
        if page in reached:
            continue
        reached.add(page)
        todo += [t for t in targets.get(page, ()) if t.suffix == ".md"]
    for page in pages:
        if page not in reached:
            problems.append(f"{page.relative_to(root)} cannot be reached from README.md")
    return problems


def check_module_table(root: Path) -> list[str]:
    architecture = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    listed = set(re.findall(r"^\| `([a-z0-9_]+)` \|", architecture, re.MULTILINE))
    modules = {d.name for d in (root / "src").iterdir() if d.is_dir()}
    problems = [f"docs/architecture.md's module table lacks `{m}`" for m in sorted(modules - listed)]
    problems += [f"docs/architecture.md lists `{m}`, which src/ does not hold" for m in sorted(listed - modules)]
    return problems


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root, quenda, slide_editor = (Path(a).resolve() for a in sys.argv[1:])
    peers.need("corpus/pptx", "corpus/metafile")
    for item in (f"corpus/pptx/{DECK}", f"corpus/metafile/{PICTURE}"):
        if not peers.shared(item).is_file():
            print(f"FAIL: the shared corpus lacks {item}, which the README's examples use")
            return 1
    readme = (root / "README.md").read_text(encoding="utf-8")
    problems = check_links(root) + check_module_table(root) + check_examples(readme, quenda, slide_editor)
    for problem in problems:
        print(f"FAIL: {problem}")
    if not problems:
        print("README.md's examples ran as it says; its links and docs/ hold")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
