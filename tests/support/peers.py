"""What a check with another program needs, for the Python tests.

The items and what provides each are listed once in peers.tsv beside this
file (the C++ and Node tests read the same table). A script calls

    peers.need("soffice", "corpus/pptx")

first thing: when an item is missing it prints a text naming the item and
its installer and exits 77, which CTest counts as a skip (SKIP_RETURN_CODE);
with HUB_REQUIRE_PEERS=1 in the environment (CI) it exits 1 instead. An item
the table does not list always fails.
"""
from __future__ import annotations

import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
TABLE = HERE / "peers.tsv"
SKIP = 77


def _table() -> dict[str, tuple[str, str]]:
    rows: dict[str, tuple[str, str]] = {}
    for line in TABLE.read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) == 3:
            rows[fields[0]] = (fields[1], fields[2])
    return rows


def required() -> bool:
    return os.environ.get("HUB_REQUIRE_PEERS") == "1"


def shared_dir() -> Path:
    return Path(os.environ.get("HUB_SHARED_DIR") or HERE.parents[2] / "shared")


def shared(item: str) -> Path:
    return shared_dir() / item


def node_dir() -> Path:
    return Path(os.environ.get("HUB_NODE_DIR") or HERE.parent / "node")


def _holds_a_file(folder: Path) -> bool:
    return folder.is_dir() and any(p.is_file() for p in folder.rglob("*"))


def _python_imports(module: str) -> bool:
    if Path(sys.executable).resolve() == Path("/usr/bin/python3").resolve():
        return importlib.util.find_spec(module) is not None
    return subprocess.run(["/usr/bin/python3", "-c", f"import {module}"], capture_output=True).returncode == 0


def _present(item: str, kind: str) -> bool:
    if kind == "program":
        return (os.access(item, os.X_OK) and Path(item).is_file()) if "/" in item else shutil.which(item) is not None
    if kind == "file":
        return Path(item).exists()
    if kind == "npm":
        return (node_dir() / "node_modules" / item).is_dir()
    if kind == "shared":
        return _holds_a_file(shared(item))
    if kind == "python":
        return _python_imports(item)
    return False


def _text(item: str, kind: str, by: str) -> str:
    if kind == "shared":
        return (f"{shared(item)} is missing or empty: it comes with the shared folder beside the clone "
                "(set HUB_SHARED_DIR where it is elsewhere)")
    if kind == "npm":
        return (f"the npm package {item} is missing from {node_dir() / 'node_modules'}: "
                "scripts/install-deps.sh installs it (npm ci in tests/node)")
    what = f"the Python module {item}" if kind == "python" else item
    return f"{what} is missing: scripts/install-deps.sh installs {by}"


def missing(*items: str) -> tuple[str, bool] | None:
    """(text, unknown) for the first missing item, or None."""
    rows = _table()
    for item in items:
        row = rows.get(item)
        if row is None:
            # A file inside a listed folder is provided by what provides the folder.
            folders = [name for name, (kind, _) in rows.items() if kind == "file" and item.startswith(name + "/")]
            row = rows[max(folders, key=len)] if folders else None
        if row is None:
            return f"{item} is not listed in {TABLE}: add it with what provides it", True
        kind, by = row
        if not _present(item, kind):
            return _text(item, kind, by), False
    return None


def need(*items: str) -> None:
    """Exits the script unless every item is here: 77 (a skip) or, when peers
    are required or the item is unknown, 1."""
    found = missing(*items)
    if found is None:
        return
    text, unknown = found
    if required() or unknown:
        print(f"FAIL: {text}", flush=True)
        sys.exit(1)
    print(f"SKIP: {text}", flush=True)
    sys.exit(SKIP)


def known_non_package(deck) -> bool:
    """The corpus decks that are not packages at all, which every reader must
    refuse (corpus_non_packages.txt beside this file)."""
    names = {line for line in (HERE / "corpus_non_packages.txt").read_text(encoding="utf-8").splitlines()
             if line and not line.startswith("#")}
    return Path(deck).name in names


def corpus_decks() -> list[Path]:
    """The shared corpus's presentations (.pptx, .pptm, .ppsx, .potx), sorted."""
    return shared_files("corpus/pptx", (".pptx", ".pptm", ".ppsx", ".potx"))


def shared_files(folder: str, extensions: tuple[str, ...]) -> list[Path]:
    base = shared(folder)
    if not base.is_dir():
        return []
    return sorted(p for p in base.iterdir() if p.is_file() and p.suffix.lower() in extensions)


def soffice_convert(target: str, out_dir: str, files, profile_dir: str, *, env=None, timeout: float = 900,
                    check: bool = True, quiet_errors: bool = False) -> subprocess.CompletedProcess:
    """One `soffice --headless --convert-to TARGET` run over files, in a
    profile of its own under profile_dir. LibreOffice now and then aborts
    while it starts a new profile ("Unspecified Application Error", seen when
    several start at once), before it has read any file: a run that ends
    unsuccessfully is made once more in a fresh profile, saying so, and only
    the second run's end counts."""
    def run(profile: str) -> subprocess.CompletedProcess:
        return subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless", "--convert-to",
                               target, "--outdir", out_dir, *files], env=env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL if quiet_errors else None, timeout=timeout)

    done = run(os.path.join(profile_dir, "lo-profile"))
    if done.returncode != 0:
        print(f"soffice ended with {done.returncode}; converting once more in a fresh profile", flush=True)
        done = run(os.path.join(profile_dir, "lo-profile-again"))
    if check and done.returncode != 0:
        raise subprocess.CalledProcessError(done.returncode, done.args)
    return done
