"""Every test of the project, as CI runs it: the four passes that CMakePresets.json names, each
configured, built and tested by its own presets, then one table of all four.

  default   the release build's tests, and clang-tidy over every source file
  sanitize  the same tests, built with the address and undefined-behaviour sanitizers
  tsan      the same tests, built with the thread sanitizer
  fuzz      each fuzzer for its fixed time

The passes overlap where they cannot disturb each other's tests. All four are configured and
built at once, the builds at a lower priority than any test, so that a test running beside them
gets the processor when it asks for it. The tests of default, sanitize and tsan run one pass at
a time, in the order their builds finish, each pass's tests side by side as its test preset
says: so a test that must run alone (RUN_SERIAL) runs with no test of another pass beside it,
and two tests that share a resource (RESOURCE_LOCK) never meet. The fuzzers run as soon as they
are built, at the builds' priority, beside everything else: nothing they check depends on how
fast they run. Each step's output goes to build/logs/ and is shown whole when the step ends. The
exit status is 0 when every step of every pass succeeded."""

import concurrent.futures
import os
import subprocess
import sys
import threading
import time
import xml.etree.ElementTree as ElementTree

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LOGS = os.path.join(ROOT, "build", "logs")
PRESETS = ("default", "sanitize", "tsan", "fuzz")
# The four builds run at once and share the cores. The sanitize build's test files take the
# longest to compile of any, 40 s each on their own, and the last of them ends its build: it
# runs a job for every core, so that they start at once. The others run one for every other
# core, which keeps every core busy with fewer compilers in memory than four builds of every
# core would hold.
CORES = len(os.sched_getaffinity(0))
BUILD_JOBS = {"sanitize": CORES}
# Each pass's tests side by side, as many as its test preset says, but no more than there are
# cores: most wait on terminals, yet their time bounds must hold on a machine with two.
TEST_JOBS = min(12, max(2, CORES))
# The priority of the builds and the fuzzers: below the tests', which wait on terminals and
# timers, and whose bounds a busy processor would eat into.
BACKGROUND = 10
shown = threading.Lock()


class Pass:
    """One preset's configure, build and test steps, and what they gave."""

    def __init__(self, preset):
        self.preset = preset
        self.failed_step = None
        self.seconds = 0.0
        self.tests = self.failures = self.skipped = 0
        self.failed_tests = []

    def step(self, name, *command, background=False):
        """Runs one step unless an earlier one failed, at the builds' priority when
        `background`; its output goes to its log, then to the screen whole. Returns whether the
        pass goes on."""
        if self.failed_step:
            return False
        log = os.path.join(LOGS, "%s-%s.log" % (self.preset, name))
        started = time.monotonic()
        if background:
            command = ("nice", "-n", str(BACKGROUND), *command)
        with open(log, "wb") as out:
            status = subprocess.run(command, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=out,
                                    stderr=subprocess.STDOUT).returncode
        seconds = time.monotonic() - started
        self.seconds += seconds
        if status != 0:
            self.failed_step = name
        with shown, open(log, "rb") as out:
            print("==> %s: %s, %s in %.0f s (%s)" % (self.preset, name,
                                                    "failed" if status else "done", seconds,
                                                    os.path.relpath(log, ROOT)), flush=True)
            sys.stdout.buffer.write(out.read())
            print(flush=True)
        return status == 0

    def make(self):
        """Configures and builds; returns the pass, whose tests may then run."""
        if self.step("configure", "cmake", "--preset", self.preset, background=True):
            self.step("build", "cmake", "--build", "--preset", self.preset, "--parallel",
                      str(BUILD_JOBS.get(self.preset, max(1, CORES // 2))),
                      background=True)
        return self

    def test(self, background=False):
        if self.failed_step:
            return
        results = os.path.join(LOGS, "%s-tests.xml" % self.preset)
        if os.path.exists(results):
            os.remove(results)
        self.step("test", "ctest", "--preset", self.preset, "--parallel", str(TEST_JOBS),
                  "--output-junit", results, background=background)
        if os.path.exists(results):
            self.read_results(results)

    def read_results(self, path):
        suite = ElementTree.parse(path).getroot()
        self.tests = int(suite.get("tests"))
        self.failures = int(suite.get("failures"))
        self.skipped = int(suite.get("skipped")) + int(suite.get("disabled"))
        self.failed_tests = [case.get("name") for case in suite.iter("testcase")
                             if case.get("status") == "fail"]


def table(passes, seconds):
    rows = [("pass", "result", "tests", "passed", "failed", "time")]
    for each in passes:
        result = "failed: " + each.failed_step if each.failed_step else "ok"
        passed = each.tests - each.failures - each.skipped
        rows.append((each.preset, result, str(each.tests), str(passed), str(each.failures),
                     "%.0f s" % each.seconds))
    widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
    lines = ["  ".join(cell.ljust(width) if i < 2 else cell.rjust(width)
                       for i, (cell, width) in enumerate(zip(row, widths))).rstrip()
             for row in rows]
    lines.insert(1, "-" * len(lines[0]))
    for each in passes:
        lines += ["%s: %s failed" % (each.preset, name) for name in each.failed_tests]
    lines.append("all four passes in %.0f s (each pass's time is the sum of its steps, some of "
                 "which overlap)" % seconds)
    return "\n".join(lines)


def main():
    started = time.monotonic()
    os.makedirs(LOGS, exist_ok=True)
    passes = [Pass(preset) for preset in PRESETS]
    *checked, fuzz = passes
    with concurrent.futures.ThreadPoolExecutor(len(passes)) as pool:
        fuzzing = pool.submit(lambda: fuzz.make().test(background=True))
        for made in concurrent.futures.as_completed([pool.submit(each.make) for each in checked]):
            made.result().test()
        fuzzing.result()
    print(table(passes, time.monotonic() - started), flush=True)
    return 0 if not any(each.failed_step for each in passes) else 1


if __name__ == "__main__":
    sys.exit(main())
