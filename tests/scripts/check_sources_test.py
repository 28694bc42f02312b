#!/usr/bin/env python3
"""How the check that each source compiles on its own reads compile commands:
what it runs for a file, and which two commands it takes for the same."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
import check_sources  # noqa: E402

BASE = ("/usr/bin/c++ -DHUB_X=1 -I/tree/src -isystem /usr/include/boost -O2 -g -std=gnu++20 "
        "-Winvalid-pch -include /tree/pch/cmake_pch.hxx -o obj/a.cpp.o -c /src/a.cpp")


class SyntaxCommand(unittest.TestCase):
    def test_runs_the_compile_as_a_parse_of_the_same_source(self):
        cases = [
            (False, ["/usr/bin/c++", "-DHUB_X=1", "-I/tree/src", "-isystem", "/usr/include/boost", "-O2",
                     "-std=gnu++20", "-Winvalid-pch", "-include", "/tree/pch/cmake_pch.hxx", "/src/a.cpp",
                     "-Werror=invalid-pch", "-fsyntax-only"]),
            (True, ["/usr/bin/c++", "-DHUB_X=1", "-I/tree/src", "-isystem", "/usr/include/boost", "-O2",
                    "-std=gnu++20", "/src/a.cpp", "-fsyntax-only"]),
        ]
        for no_pch, expected in cases:
            with self.subTest(no_pch=no_pch):
                self.assertEqual(check_sources.syntax_command(BASE, no_pch), expected)

    def test_keeps_an_include_that_is_not_the_precompiled_header(self):
        command = "/usr/bin/c++ -include config.h -o a.o -c a.cpp"
        self.assertEqual(check_sources.syntax_command(command, True),
                         ["/usr/bin/c++", "-include", "config.h", "a.cpp", "-fsyntax-only"])


class ParseOptions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.pch = os.path.join(self.dir.name, "cmake_pch.hxx")
        with open(self.pch, "w", encoding="utf-8") as f:
            f.write("#include <string>\n")

    def tearDown(self):
        self.dir.cleanup()

    def options(self, command, tree="/tree"):
        return check_sources.parse_options(command.replace("/tree/pch/cmake_pch.hxx", self.pch), tree)

    def test_reads_the_precompiled_headers_list_and_leaves_out_output_and_source(self):
        kept, pch = self.options(BASE)
        self.assertEqual(pch, "#include <string>\n")
        self.assertEqual(kept, sorted(["-DHUB_X=1", "-I<tree>/src", "-isystem/usr/include/boost",
                                       "-std=gnu++20", "-Winvalid-pch"]))

    def test_the_same_only_when_what_a_file_may_use_is_the_same(self):
        cases = [
            ("optimisation and debug information", BASE.replace("-O2 -g", "-O0 -g1"), True),
            ("sanitizers and warnings", BASE.replace("-O2", "-fsanitize=address -Wall -Wextra"), True),
            ("another object and source", BASE.replace("-o obj/a.cpp.o -c /src/a.cpp",
                                                        "-o u/unity_0.o -c /tree/u/unity_0.cxx"), True),
            ("the tree's own path", BASE.replace("/tree/src", "/other/src"), True),
            ("a definition", BASE.replace("-DHUB_X=1", "-DHUB_X=2"), False),
            ("a definition given apart", BASE.replace("-DHUB_X=1", "-D HUB_Y"), False),
            ("an include folder", BASE.replace("-isystem /usr/include/boost", "-isystem /usr/include/fmt"), False),
            ("the language", BASE.replace("-std=gnu++20", "-std=gnu++17"), False),
            ("warnings made errors", BASE.replace("-O2", "-Werror"), False),
            ("no precompiled header", BASE.replace("-include /tree/pch/cmake_pch.hxx", ""), False),
        ]
        for name, other, same in cases:
            with self.subTest(name):
                tree = "/other" if name == "the tree's own path" else "/tree"
                self.assertEqual(self.options(BASE) == self.options(other, tree), same)


if __name__ == "__main__":
    unittest.main()
