"""peers.soffice_convert against a stand-in `soffice` on PATH that aborts as
LibreOffice does when a new profile fails to start, then converts."""
import os
import stat
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import peers  # noqa: E402

# Aborts (exit 134) on its first FAILS runs, counted in $COUNT_FILE; then
# writes OUT/<stem>.<target> for each file and records the profile it ran in.
STAND_IN = r"""#!/bin/sh
count=$(cat "$COUNT_FILE" 2>/dev/null || echo 0)
count=$((count + 1))
echo "$count" > "$COUNT_FILE"
profile=${1#-env:UserInstallation=file://}
echo "$profile" >> "$PROFILES_FILE"
if [ "$count" -le "$FAILS" ]; then echo "Unspecified Application Error" >&2; exit 134; fi
target=$4; out=$6; shift 6
for f in "$@"; do name=$(basename "$f"); : > "$out/${name%.*}.$target"; done
"""


class SofficeConvert(unittest.TestCase):
    def convert(self, fails, check=True):
        with tempfile.TemporaryDirectory() as work:
            bin_dir = os.path.join(work, "bin")
            os.makedirs(bin_dir)
            program = os.path.join(bin_dir, "soffice")
            with open(program, "w") as f:
                f.write(STAND_IN)
            os.chmod(program, os.stat(program).st_mode | stat.S_IXUSR)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"], FAILS=str(fails),
                       COUNT_FILE=os.path.join(work, "count"), PROFILES_FILE=os.path.join(work, "profiles"))
            out = os.path.join(work, "out")
            os.makedirs(out)
            done = peers.soffice_convert("pdf", out, ["/decks/a.pptx", "/decks/b.pptx"], work, env=env,
                                         check=check, quiet_errors=True)
            with open(env["PROFILES_FILE"]) as f:
                profiles = f.read().split()
            return done.returncode, sorted(os.listdir(out)), profiles

    def test_runs_and_retries(self):
        # (aborted starts, exit code, files written, profiles used)
        cases = [
            (0, 0, ["a.pdf", "b.pdf"], ["lo-profile"]),
            (1, 0, ["a.pdf", "b.pdf"], ["lo-profile", "lo-profile-again"]),
            (2, 134, [], ["lo-profile", "lo-profile-again"]),
        ]
        for fails, code, written, profiles in cases:
            with self.subTest(fails=fails):
                returncode, files, used = self.convert(fails, check=False)
                self.assertEqual(returncode, code)
                self.assertEqual(files, written)
                self.assertEqual([os.path.basename(p) for p in used], profiles)

    def test_a_second_failure_raises_when_checked(self):
        with self.assertRaises(subprocess.CalledProcessError):
            self.convert(2)


if __name__ == "__main__":
    unittest.main()
