"""The terminal layer as someone else's program uses it: the counter of tests/consumer/, built
outside this build as a user builds it, against the layer installed into a prefix by
`cmake --install --component dev` and found by find_package, against the layer's Debian package,
and from the layer's source by add_subdirectory, of terminal/ and of the whole repository. Each
is built with this build's compiler and sanitizers (the archives are instrumented as the build
is), run in a pseudo-terminal of its own byte for byte, the terminal mode read back; and none
brings the checklist's install rules, packaging or compile database into the project. Beside
them, each installed header compiled alone against the prefix, and the versions the package
config serves."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from terminal_session import ENDING, HIDE_CURSOR, Session, onlcr
from installs import BUILD, CMAKE, CPACK, SOURCE, files_under, install, run

COMPILER = os.environ.get("CHECKLIST_CXX_COMPILER", "c++")
GENERATOR = os.environ.get("CMAKE_GENERATOR", "Ninja")
# As for -fsanitize=, or empty: the program links the layer's archives, instrumented as they are.
SANITIZERS = os.environ.get("CHECKLIST_SANITIZERS", "")
CONSUMER = os.path.join(SOURCE, "tests/consumer")


def below_the_tests():
    """In a child: a compiler or a build at a lower priority than the tests beside it, whose time
    bounds a busy processor would eat into, as the test command runs its builds."""
    os.nice(10)


def cmake(*arguments):
    """Runs CMake below the tests' priority; returns what it printed, or fails with all of it."""
    ran = subprocess.run([CMAKE, *arguments], capture_output=True, text=True, timeout=600,
                         preexec_fn=below_the_tests)
    if ran.returncode != 0:
        raise AssertionError("cmake %s failed:\n%s%s" % (" ".join(arguments), ran.stdout,
                                                        ran.stderr))
    return ran.stdout


def configure(source, build, *definitions):
    """Configures the project in `source` into `build` as this build is configured: its
    generator, its compiler and its sanitizers; returns what CMake printed."""
    flags = "-fsanitize=" + SANITIZERS if SANITIZERS else ""
    return cmake("-S", source, "-B", build, "-G", GENERATOR, "-DCMAKE_CXX_COMPILER=" + COMPILER,
                 "-DCMAKE_CXX_FLAGS=" + flags, *definitions)


def count_frame(count):
    """The counter's view, "count: N" and a line break, as a frame draws it: the line, then the
    cursor back to the start of the line under it."""
    return b"count: %d\r\n\x1b[80D" % count


# Before each frame after the first: up over the one line, to its start, and the line erased.
REDRAW = b"\x1b[1A\x1b[80D\x1b[2K"


class BuiltCounter:
    """The counter built in a scratch folder with `definitions`, by the TestCase's setUpClass."""

    @classmethod
    def build(cls, *definitions):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.build_folder = os.path.join(cls.scratch.name, "counter")
        configure(CONSUMER, cls.build_folder, *definitions)
        cmake("--build", cls.build_folder, "--target", "counter")
        cls.counter = os.path.join(cls.build_folder, "counter")

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_the_counter_counts_byte_for_byte_and_gives_the_terminal_back(self):
        with Session(self.counter) as s:
            expected = HIDE_CURSOR + count_frame(0)
            s.read_until_ends_with(onlcr(expected))
            # "x" does nothing; "+" after it in the same read still counts.
            for keys, count in ((b"+", 1), (b"+", 2), (b"x+", 3)):
                s.send(keys)
                expected += REDRAW + count_frame(count)
                s.read_until_ends_with(onlcr(expected))
            s.send(b"q")
            self.assertEqual(s.wait(), 0, s.stderr)
            # The final model comes back from the run, and the program prints it after.
            self.assertEqual(s.output, onlcr(expected + ENDING + b"counted 3\n"))
            self.assertEqual(s.stderr, b"")
            self.assertEqual(s.mode_after(), s.mode_before)

    def test_the_project_keeps_its_own_install_packaging_and_compile_database(self):
        prefix = os.path.join(self.scratch.name, "installed")
        run(CMAKE, "--install", self.build_folder, "--prefix", prefix)
        self.assertEqual(files_under(prefix), ["bin/counter"])
        for name in ("CPackConfig.cmake", "compile_commands.json"):
            with self.subTest(name):
                self.assertFalse(os.path.exists(os.path.join(self.build_folder, name)))


class FoundInstalled(BuiltCounter, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.layer = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.layer.name, "prefix")
        install("dev", cls.prefix)
        cls.build("-DCMAKE_PREFIX_PATH=" + cls.prefix)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.layer.cleanup()

    def test_each_installed_header_compiles_alone(self):
        # With only the prefix to include from, and the warnings a user's build may make
        # errors: a public header that reaches a private one, or leans on another it does not
        # include, fails here.
        include = os.path.join(self.prefix, "include")
        compiles = {name: subprocess.Popen(
            [COMPILER, "-std=c++20", "-fsyntax-only", "-Wall", "-Wextra", "-Wpedantic",
             "-Werror", "-I", include, "-x", "c++", "-"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            preexec_fn=below_the_tests)
            for name in files_under(include)}
        self.assertIn("mvuterm/os/program.hpp", compiles)
        for name, compile in compiles.items():
            with self.subTest(name):
                said, _ = compile.communicate("#include <%s>\n" % name, timeout=120)
                self.assertEqual((compile.returncode, said), (0, ""))

    def test_the_package_serves_its_own_major_version_up_to_itself(self):
        with open(os.path.join(SOURCE, "terminal/CMakeLists.txt")) as layer:
            version = re.search(r"project\(mvuterm VERSION (\d+)\.(\d+)\.(\d+)", layer.read())
        major, minor, patch = map(int, version.groups())
        # Each row: a version asked for, and whether the installed package serves it.
        rows = [("the version itself", "%d.%d.%d" % (major, minor, patch), True),
                ("its major version alone", "%d" % major, True),
                ("the first of its major version", "%d.0" % major, True),
                ("a later minor version", "%d.%d" % (major, minor + 1), False),
                ("the next major version", "%d" % (major + 1), False),
                ("the major version before", "%d.9" % (major - 1), False)]
        project = os.path.join(self.scratch.name, "versions")
        os.mkdir(project)
        with open(os.path.join(project, "CMakeLists.txt"), "w") as lists:
            lists.write("cmake_minimum_required(VERSION 3.25)\nproject(versions LANGUAGES CXX)\n"
                        "foreach(version IN ITEMS %s)\n"
                        "  find_package(mvuterm ${version} CONFIG QUIET)\n"
                        "  message(STATUS \"served ${version}: ${mvuterm_FOUND}\")\n"
                        "endforeach()\n" % " ".join(version for _, version, _ in rows))
        said = configure(project, os.path.join(project, "build"),
                         "-DCMAKE_PREFIX_PATH=" + self.prefix)
        served = dict(re.findall(r"^-- served (\S+): (\d)$", said, re.MULTILINE))
        for name, version, expected in rows:
            with self.subTest(name, version=version):
                self.assertEqual(served.get(version), "1" if expected else "0")


@unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg is not installed")
class FoundPackaged(BuiltCounter, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The layer's package unpacked into a root of its own, as it lies in / once installed.
        cls.layer = tempfile.TemporaryDirectory()
        out = os.path.join(cls.layer.name, "out")
        run(CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out)
        root = os.path.join(cls.layer.name, "root")
        [deb] = [name for name in os.listdir(out) if name.startswith("libmvuterm-dev_")]
        run("dpkg-deb", "--extract", os.path.join(out, deb), root)
        cls.build("-DCMAKE_PREFIX_PATH=" + os.path.join(root, "usr"))

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.layer.cleanup()


class AddedLayer(BuiltCounter, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build("-DCOUNTER_MVUTERM_SOURCE=" + os.path.join(SOURCE, "terminal"))


class AddedRepository(BuiltCounter, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build("-DCOUNTER_MVUTERM_SOURCE=" + SOURCE)


if __name__ == "__main__":
    unittest.main()
