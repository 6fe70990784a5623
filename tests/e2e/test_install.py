"""The program as a user gets it: installed by CMake into a prefix, and packed by cpack into a
Debian package, then installed by dpkg into a root of its own; each copy run in a pseudo-terminal
byte for byte, its manual page found by man, its completion for bash tried in bash. Beside it the
terminal layer for building programs of one's own, installed and packed apart: its files read
back (test_package builds a program on them). And the manual page itself, checked by groff, man
and lexgrog."""

import fcntl
import gzip
import os
import pty
import re
import select
import shutil
import subprocess
import tempfile
import termios
import time
import unittest

from installs import BUILD, CMAKE, CPACK, SOURCE, files_under, install, run
from terminal_session import check_a_whole_session_byte_for_byte

VERSION = os.environ.get("CHECKLIST_VERSION")
# The build's configuration, which names the file of the package config that holds its archives.
BUILD_TYPE = os.environ.get("CHECKLIST_BUILD_TYPE", "Release") or "NoConfig"
MAN_PAGE = os.environ.get("CHECKLIST_MAN_PAGE", os.path.join(BUILD, "doc/checklist.1"))
LICENSE = os.path.join(SOURCE, "LICENSE")
# Where bash-completion looks for a command's completion, under the prefix.
COMPLETION = "share/bash-completion/completions/checklist"

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "EXIT STATUS", "ENVIRONMENT",
            "FILES", "NOTES", "BUGS", "EXAMPLES", "COPYRIGHT", "SEE ALSO"]
WHATIS = "checklist - tick items off a list in the terminal"


def layer_files():
    """What the layer's component installs under a prefix: every public header, under the same
    names as in the source (the rest are private), the two archives, the package config and the
    licence."""
    headers = ["include/" + name
               for name in files_under(os.path.join(SOURCE, "terminal/include"))]
    config = "lib/cmake/mvuterm/mvuterm-"
    return sorted(headers + ["lib/libmvuterm_core.a", "lib/libmvuterm_os.a",
                             config + "config-version.cmake", config + "config.cmake",
                             config + "targets-%s.cmake" % BUILD_TYPE.lower(),
                             config + "targets.cmake", "share/doc/libmvuterm-dev/copyright"])


# Each row: the words of a command line as bash splits them for completion, which makes "=" a
# word of its own, the last being the one under the cursor; and what it completes to.
COMPLETIONS = [
    ("long options by their start", ["--m"], ["--min", "--max"]),
    ("only the long options", ["--"], ["--prompt", "--checked", "--min", "--max", "--stdin",
                                       "--null", "--help", "--version"]),
    ("an option after one that takes no value", ["--stdin", "--n"], ["--null"]),
    ("an option after a number", ["--min", "2", "--ma"], ["--max"]),
    ("an option after a value given with =", ["--min", "=", "1", "--ma"], ["--max"]),
    ("an option after a value attached to a short one", ["-pWhy", "--h"], ["--help"]),
    ("an option after grouped short ones ending in one with a value", ["-0c", "x", "--h"],
     ["--help"]),
    ("an option after a short one whose value is attached in a group", ["-pc", "x", "--st"],
     ["--stdin"]),
    ("an option after a question that is --", ["-p", "--", "--m"], ["--min", "--max"]),
    ("no file for a question", ["-p", "ap"], []),
    ("no option for a question", ["--prompt", "--m"], []),
    ("no file for a question after =", ["--prompt", "=", "ap"], []),
    ("nothing for a value just after =", ["--checked", "="], []),
    ("no file for a checked item", ["-c", "ap"], []),
    ("no file for a number", ["--max", "ap"], []),
    ("no file for a value after grouped short ones", ["-0p", "ap"], []),
    ("files for an item", ["ap"], ["apple.txt", "apricot.txt"]),
    ("files for an item after another", ["banana.txt", "ap"], ["apple.txt", "apricot.txt"]),
    ("files for an item after --", ["--", "ap"], ["apple.txt", "apricot.txt"]),
    ("no option after --", ["--", "--m"], []),
    ("no option after -- and an item", ["--", "x", "-"], []),
]


def complete_in_bash(test, completion, rows):
    """What bash completes each row's words to, with `completion` sourced in a bash of its own,
    started in a folder that holds a few files, and the function it registers for checklist."""
    with tempfile.TemporaryDirectory() as folder:
        for name in ("apple.txt", "apricot.txt", "banana.txt"):
            open(os.path.join(folder, name), "w").close()
        script = ['source "$1" || exit',
                  'function=$(complete -p checklist) || exit',
                  'function=${function#*-F }; function=${function%% *}']
        for _, words, _ in rows:
            quoted = " ".join("'%s'" % word for word in ["checklist", *words])
            script += ["COMP_WORDS=(%s); COMP_CWORD=%d" % (quoted, len(words)), '"$function"',
                       """for reply in "${COMPREPLY[@]}"; do printf '%s\\n' "$reply"; done""",
                       "printf '\\36\\n'"]
        ran = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(script), "bash",
                              completion], cwd=folder, capture_output=True, text=True, timeout=60)
    test.assertEqual((ran.returncode, ran.stderr), (0, ""))
    return [replies.split("\n")[:-1] for replies in ran.stdout.split("\36\n")[:-1]]


# Each row: a line typed into an interactive bash and Tab pressed at its end, then Enter; and
# the arguments the command gets. So bash itself splits the line and inserts the completion.
TYPED = [
    ("a long option", "checklist --st", ["--stdin"]),
    ("an option after a value given with =", "checklist --min=2 --ver", ["--min=2", "--version"]),
    ("nothing for a value given with =", "checklist --prompt=--st", ["--prompt=--st"]),
    ("no file for a checked item given with =", "checklist --checked=ap", ["--checked=ap"]),
    ("no file for a question", "checklist -p ap", ["-p", "ap"]),
    ("a file for an item", "checklist ap", ["apple.txt"]),
    ("a file name quoted for the shell", "checklist sp", ["spaced name.txt"]),
    ("no option after --", "checklist -- --st", ["--", "--st"]),
]


def typed_in_bash(test, completion):
    """Each row of TYPED in an interactive bash with `completion` sourced, in a pseudo-terminal
    of its own, where a function named checklist shows the arguments it gets."""
    with tempfile.TemporaryDirectory() as folder:
        for name in ("apple.txt", "spaced name.txt"):
            open(os.path.join(folder, name), "w").close()
        startup = os.path.join(folder, "startup")
        with open(startup, "w") as script:
            script.write("source '%s'\n" % completion +
                         "checklist() { printf '<%s>' \"$@\"; printf '\\n'; }\n"
                         "PS1='$ '\n")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "TERM": "dumb",
               "INPUTRC": os.devnull, "HOME": folder, "HISTFILE": os.devnull}
        master, terminal = pty.openpty()

        def own_terminal():
            os.setsid()
            fcntl.ioctl(terminal, termios.TIOCSCTTY, 0)

        shell = subprocess.Popen(["bash", "--noprofile", "--rcfile", startup, "-i"],
                                 stdin=terminal, stdout=terminal, stderr=terminal, cwd=folder,
                                 env=env, preexec_fn=own_terminal)
        output = b""

        def read_until_prompt():
            nonlocal output
            deadline = time.monotonic() + 10
            while not output.endswith(b"$ "):
                test.assertLess(time.monotonic(), deadline, "no prompt after %r" % output)
                if select.select([master], [], [], 0.1)[0]:
                    output += os.read(master, 65536)

        try:
            read_until_prompt()
            for name, line, arguments in TYPED:
                with test.subTest(name, line=line):
                    output = b""
                    os.write(master, line.encode() + b"\t\n")
                    read_until_prompt()
                    shown = [printed for printed in output.split(b"\r\n")
                             if printed.startswith(b"<")]
                    test.assertEqual(shown, ["".join("<%s>" % a for a in arguments).encode()],
                                     output)
        finally:
            shell.kill()
            shell.wait()
            os.close(master)
            os.close(terminal)


def completion_works(test, completion, binary):
    """Each row completes as it says, and a lone "-" to every option that --help lists; and in
    an interactive bash, lines typed with Tab complete as they say."""
    options = run(binary, "--help").stdout.split("Options:\n")[1].split("\n\n")[0]
    # Each line names its options before the two spaces that start what they do.
    listed = [name for line in options.splitlines()
              for name in re.findall(r"-[-\w]+", line.strip().split("  ")[0]) if name != "--"]
    rows = COMPLETIONS + [("every option", ["-"], listed)]
    for (name, words, expected), got in zip(rows, complete_in_bash(test, completion, rows),
                                            strict=True):
        with test.subTest(name, words=words):
            test.assertEqual(sorted(got), sorted(expected))
    typed_in_bash(test, completion)


def man_on_path(test, bin_folder, page):
    """`man checklist`, with the program's folder first on PATH and no MANPATH, finds `page`
    (man looks beside each bin folder on PATH) and renders it without a warning."""
    env = {k: v for k, v in os.environ.items() if k != "MANPATH"}
    env.update(PATH=bin_folder + os.pathsep + env.get("PATH", "/usr/bin:/bin"), MANWIDTH="80")
    test.assertEqual(run("man", "-w", "checklist", env=env).stdout.strip(), page)
    shown = run("man", "--warnings", "checklist", env=env)
    test.assertEqual(shown.stderr, "")
    test.assertRegex(shown.stdout, r"NAME\n +%s\n" % WHATIS)


def licence_named_by_the_manual_page():
    """The file that the manual page's COPYRIGHT section sends a reader to."""
    with open(MAN_PAGE) as page:
        return re.search(r"^\.I (/\S+)\n", page.read().split("\n.SH COPYRIGHT\n", 1)[1],
                         re.MULTILINE).group(1)


def assert_is_the_licence(test, path):
    with open(LICENSE, "rb") as licence, open(path, "rb") as copy:
        test.assertEqual(copy.read(), licence.read(), path)


class Installed(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        cls.prefix = os.path.join(cls.scratch.name, "prefix")
        install("program", cls.prefix)
        cls.layer_prefix = os.path.join(cls.scratch.name, "layer")
        install("dev", cls.layer_prefix)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_only_the_program_its_manual_page_its_completion_and_its_licence_are_installed(self):
        self.assertEqual(files_under(self.prefix),
                         ["bin/checklist", COMPLETION, "share/doc/checklist/copyright",
                          "share/man/man1/checklist.1"])
        self.assertTrue(os.access(os.path.join(self.prefix, "bin/checklist"), os.X_OK))

    def test_the_layer_installs_apart_its_headers_libraries_package_config_and_licence(self):
        self.assertEqual(files_under(self.layer_prefix), layer_files())
        assert_is_the_licence(self, os.path.join(self.layer_prefix,
                                                 "share/doc/libmvuterm-dev/copyright"))

    def test_the_installed_completion_completes(self):
        completion_works(self, os.path.join(self.prefix, COMPLETION),
                         os.path.join(self.prefix, "bin/checklist"))

    def test_the_licence_is_where_the_manual_page_sends_a_reader(self):
        # The page names the file as installed with the prefix /usr, as the package installs it.
        named = os.path.relpath(licence_named_by_the_manual_page(), "/usr")
        assert_is_the_licence(self, os.path.join(self.prefix, named))

    def test_the_installed_program_draws_byte_for_byte(self):
        check_a_whole_session_byte_for_byte(self, os.path.join(self.prefix, "bin/checklist"))

    def test_man_finds_the_installed_page(self):
        man_on_path(self, os.path.join(self.prefix, "bin"),
                    os.path.join(self.prefix, "share/man/man1/checklist.1"))


@unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg is not installed")
class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory()
        # -B keeps the package and cpack's staging out of the build folder, which another run
        # of these tests may be using.
        out = os.path.join(cls.scratch.name, "out")
        run(CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-B", out)
        cls.architecture = run("dpkg", "--print-architecture").stdout.strip()
        cls.debs = sorted(name for name in os.listdir(out) if name.endswith(".deb"))
        cls.deb = os.path.join(out, "checklist_%s_%s.deb" % (VERSION, cls.architecture))
        cls.layer_deb = os.path.join(out, "libmvuterm-dev_%s_%s.deb" % (VERSION, cls.architecture))
        # Both installed by dpkg into a root of its own, as `dpkg -i` would install them into /:
        # the root's empty database holds none of the libraries that Depends names (their test
        # is below), and dpkg looks for ldconfig on PATH.
        cls.root = os.path.join(cls.scratch.name, "root")
        for folder in ("info", "updates"):
            os.makedirs(os.path.join(cls.root, "var/lib/dpkg", folder))
        open(os.path.join(cls.root, "var/lib/dpkg/status"), "w").close()
        cls.dpkg_env = dict(os.environ, PATH=os.environ.get("PATH", "/usr/bin:/bin") +
                            ":/usr/sbin:/sbin")
        run("dpkg", "--root", cls.root, "--log", os.devnull, "--force-not-root",
            "--force-depends", "--install", cls.deb, cls.layer_deb, env=cls.dpkg_env)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def field(self, name, deb=None):
        return run("dpkg-deb", "--field", deb or self.deb, name).stdout.rstrip("\n")

    def test_two_packages_named_for_the_version_and_architecture(self):
        # The program's, and the layer's for building programs of one's own: one package would
        # give every user of the program headers and archives they never use.
        self.assertEqual(self.debs, ["checklist_%s_%s.deb" % (VERSION, self.architecture),
                                     "libmvuterm-dev_%s_%s.deb" % (VERSION, self.architecture)])

    def test_control_fields(self):
        # Each row: a package, its name, section and summary.
        for deb, package, section, summary in (
                (self.deb, "checklist", "utils", "tick items off a list in the terminal"),
                (self.layer_deb, "libmvuterm-dev", "libdevel",
                 "an inline terminal loop for model-update-view programs (static libraries)")):
            with self.subTest(package):
                self.check_control_fields(deb, package, section, summary)

    def check_control_fields(self, deb, package, section, expected_summary):
        info = run("dpkg-deb", "--info", deb).stdout
        for name, value in (("Package", package), ("Version", VERSION),
                            ("Architecture", self.architecture), ("Section", section),
                            ("Priority", "optional")):
            with self.subTest(name):
                self.assertIn("\n %s: %s\n" % (name, value), info)
        self.assertRegex(self.field("Maintainer", deb), r"^The checklist authors <[^ >]+@[^ >]+>$")
        summary, *long = self.field("Description", deb).split("\n")
        self.assertEqual(summary, expected_summary)
        self.assertLessEqual(len(summary), 80)
        self.assertGreaterEqual(len(long), 2)
        for line in long:
            with self.subTest(line):
                self.assertRegex(line, r"^ \S")
                self.assertLessEqual(len(line), 80)

    def test_the_layer_depends_on_nothing(self):
        # Static archives load nothing; what they need at link time comes with any compiler.
        self.assertEqual(self.field("Depends", self.layer_deb), "")

    def test_depends_names_the_package_of_every_shared_library_the_program_loads(self):
        dynamic = run("readelf", "--dynamic", os.path.join(self.root, "usr/bin/checklist")).stdout
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[(.+)\]", dynamic)
        depends = self.field("Depends")
        if not needed:
            self.assertEqual(depends, "")
        # The library of this architecture, not its namesake for another (/lib32/libm.so.6).
        multiarch = run("dpkg-architecture", "--query", "DEB_HOST_MULTIARCH").stdout.strip()
        for soname in needed:
            with self.subTest(soname):
                owner = run("dpkg", "-S", "*/%s/%s" % (multiarch, soname)).stdout.split(":")[0]
                self.assertRegex(depends, r"(^|, )%s( \(|,|$)" % re.escape(owner))

    def test_dpkg_holds_both_as_installed(self):
        for package in ("checklist", "libmvuterm-dev"):
            with self.subTest(package):
                status = run("dpkg", "--root", self.root, "--status", package, env=self.dpkg_env)
                self.assertIn("\nStatus: install ok installed\n", status.stdout)

    def test_contents(self):
        listing = run("dpkg-deb", "--contents", self.deb).stdout.splitlines()
        entries = [(line.split()[0], line.split()[1], line.split()[-1]) for line in listing]
        folder, page = ("drwxr-xr-x", "root/root"), ("-rw-r--r--", "root/root")
        self.assertEqual(entries, [
            (*folder, "./usr/"),
            (*folder, "./usr/bin/"),
            ("-rwxr-xr-x", "root/root", "./usr/bin/checklist"),
            (*folder, "./usr/share/"),
            (*folder, "./usr/share/bash-completion/"),
            (*folder, "./usr/share/bash-completion/completions/"),
            (*page, "./usr/share/bash-completion/completions/checklist"),
            (*folder, "./usr/share/doc/"),
            (*folder, "./usr/share/doc/checklist/"),
            (*page, "./usr/share/doc/checklist/copyright"),
            (*folder, "./usr/share/man/"),
            (*folder, "./usr/share/man/man1/"),
            (*page, "./usr/share/man/man1/checklist.1.gz"),
        ])

    def test_the_layer_holds_what_its_install_does_under_usr(self):
        listing = run("dpkg-deb", "--contents", self.layer_deb).stdout.splitlines()
        entries = [(line.split()[0], line.split()[1], line.split()[-1]) for line in listing]
        names = layer_files()
        # Every folder on the way to a file, in the order of their paths, as the package lists
        # them.
        folders = {"/".join(parts[:depth]) + "/" for parts in (name.split("/") for name in names)
                   for depth in range(1, len(parts))}
        self.assertEqual(entries, sorted(
            [("drwxr-xr-x", "root/root", "./usr/")] +
            [("drwxr-xr-x", "root/root", "./usr/" + folder) for folder in folders] +
            [("-rw-r--r--", "root/root", "./usr/" + name) for name in names],
            key=lambda entry: entry[2]))
        assert_is_the_licence(self,
                              os.path.join(self.root, "usr/share/doc/libmvuterm-dev/copyright"))

    def test_the_layer_archives_keep_their_symbols(self):
        # cpack strips what it packs: the archives must come through with the symbols a link
        # resolves against.
        for name in ("libmvuterm_core.a", "libmvuterm_os.a"):
            with self.subTest(name):
                symbols = run("nm", "--defined-only", "-C",
                              os.path.join(self.root, "usr/lib", name)).stdout
                self.assertRegex(symbols, r" T terminal::")

    def test_the_licence_is_where_the_manual_page_sends_a_reader(self):
        assert_is_the_licence(self, self.root + licence_named_by_the_manual_page())

    def test_the_licence_and_the_manual_page_in_their_debian_places(self):
        with open(LICENSE, "rb") as licence, \
                open(os.path.join(self.root, "usr/share/doc/checklist/copyright"), "rb") as copy:
            self.assertEqual(copy.read(), licence.read())
        with open(os.path.join(self.root, "usr/share/man/man1/checklist.1.gz"), "rb") as packed:
            compressed = packed.read()
        with open(MAN_PAGE, "rb") as page:
            self.assertEqual(gzip.decompress(compressed), page.read())
        # gzip -n: no file name (flag bit 3) and no time stamp, so the same page packs the same.
        self.assertEqual(compressed[3] & 0x08, 0)
        self.assertEqual(compressed[4:8], b"\0\0\0\0")

    def test_the_packaged_completion_completes(self):
        completion_works(self, os.path.join(self.root, "usr", COMPLETION),
                         os.path.join(self.root, "usr/bin/checklist"))

    def test_the_program_is_stripped(self):
        sections = run("readelf", "--section-headers", "--wide",
                       os.path.join(self.root, "usr/bin/checklist")).stdout
        self.assertNotIn(".symtab", sections)
        self.assertNotIn(".debug_info", sections)

    def test_the_packaged_program_draws_byte_for_byte(self):
        check_a_whole_session_byte_for_byte(self, os.path.join(self.root, "usr/bin/checklist"))

    def test_man_finds_the_packaged_page(self):
        man_on_path(self, os.path.join(self.root, "usr/bin"),
                    os.path.join(self.root, "usr/share/man/man1/checklist.1.gz"))


class ManualPage(unittest.TestCase):
    def test_groff_finds_nothing_to_warn_about(self):
        checked = subprocess.run(["groff", "-man", "-ww", "-z", "-rCHECKSTYLE=10", MAN_PAGE],
                                 capture_output=True, text=True, timeout=60)
        self.assertEqual((checked.returncode, checked.stderr), (0, ""))

    def test_whatis_reads_the_name_line(self):
        # lexgrog parses NAME as mandb does for whatis and apropos.
        self.assertEqual(run("lexgrog", MAN_PAGE).stdout,
                         '%s: "%s"\n' % (MAN_PAGE, WHATIS))

    def test_man_renders_every_section_without_a_warning(self):
        shown = subprocess.run(["man", "--warnings", "-l", MAN_PAGE], capture_output=True,
                               text=True, timeout=60, env=dict(os.environ, MANWIDTH="80"))
        self.assertEqual((shown.returncode, shown.stderr), (0, ""))
        headings = re.findall(r"^([A-Z][A-Z ]+)$", shown.stdout, re.MULTILINE)
        self.assertEqual(headings, SECTIONS)
        self.assertRegex(shown.stdout.splitlines()[-1], r"^checklist %s +" % VERSION)

    def test_the_examples_paste_into_bash_as_they_read(self):
        # Rendered for a UTF-8 terminal, where groff would make a plain - or ' typographic, and
        # wide enough that no example wraps.
        shown = run("man", "-l", MAN_PAGE, env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="200"))
        examples = shown.stdout.split("\nEXAMPLES\n")[1].split("\nCOPYRIGHT\n")[0]
        code = [line[14:] for line in examples.splitlines() if line.startswith(" " * 14)]
        self.assertIn("git branch --format='%(refname:short)' | checklist --stdin"
                      " -p 'Delete which branches?' | xargs -r git branch -d", code)
        for line in code:
            with self.subTest(line):
                self.assertTrue(line.isascii())
        parsed = subprocess.run(["bash", "-n"], input="\n".join(code), capture_output=True,
                                text=True, timeout=60)
        self.assertEqual((parsed.returncode, parsed.stderr), (0, ""))

    def test_no_word_is_broken_across_lines(self):
        # An option broken as "--ver-" and "sion" reads as two words, and pastes as neither.
        shown = run("man", "-l", MAN_PAGE, env=dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80"))
        self.assertEqual([line for line in shown.stdout.splitlines() if line.endswith("\u2010")],
                         [])

if __name__ == "__main__":
    unittest.main()
