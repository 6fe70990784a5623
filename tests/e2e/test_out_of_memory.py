"""The program run out of memory at each of its allocations in turn, in pseudo-terminals of its
own: a dynamically linked build of it, with an allocator preloaded that fails the Nth allocation
alone, or every one from the Nth on, for every N up to the last allocation of an ordinary run,
for the market list and for a list of the user's own. Whatever fails, the run ends within a
bound, with the terminal mode read back as it was before and the cursor shown again if it was
hidden, and it ends in one of three ways: as an ordinary run (byte for byte), with the error line
(exit 1; before the terminal is taken, a line of its own on standard error), or at worst by
SIGABRT: only when every allocation fails from one on, and only before anything was written."""

import multiprocessing
import os
import re
import signal
import time
import unittest
from typing import NamedTuple

from proc_probe import thread_states
from terminal_session import (ENDING, ERROR_PREFIX, HIDE_CURSOR, SHOW_CURSOR, Session,
                              first_frame, onlcr, sanitizer_of_build)

BUILD = os.path.join(os.path.dirname(__file__), "../../build")
DYNAMIC_BINARY = os.environ.get("CHECKLIST_DYNAMIC_BINARY", os.path.join(BUILD, "checklist_dynamic"))
ALLOCATOR = os.environ.get("FAILING_ALLOCATOR_LIBRARY",
                           os.path.join(BUILD, "tests/libfailing_allocator.so"))

# How long a run may take to show its first frame before q is sent all the same, and to end
# after it: the program's own bound of half a second, and what a loaded machine may add to it.
FIRST_FRAME_WITHIN = 1.0
ENDS_WITHIN = 3.0
WORKERS = min(8, os.cpu_count() or 1)

COUNT_LINE = re.compile(rb"allocations: (\d+)\n")
# Out of memory before the run has the terminal, or after it has given it back.
OUT_OF_MEMORY_OUTSIDE_THE_RUN = b"checklist: out of memory\n"
ERROR_LINE_LAST = re.compile(re.escape(ERROR_PREFIX) + rb"[^\x1b\n]+\Z")


class Kind(NamedTuple):
    """A kind of run: its arguments, how it ends on q, and where its error line goes."""
    name: str
    args: tuple
    status_on_q: int
    error_line_on_stderr: bool


KINDS = (
    Kind("the market list", (), 0, False),
    Kind("a list of one's own", ("carrots", "celery"), 130, True),
)
# The market list's ordinary run, byte for byte: a list of one's own is compared with its own
# ordinary runs, which the count makes.
MARKET_LIST_RUN = onlcr(HIDE_CURSOR + first_frame(80)) + ENDING


def run_with(args, plan, drawn):
    """One run of the program with `args` under the allocator's `plan`: q sent once it has
    `drawn` what an ordinary run draws before q (or after a while without it), unless it has
    already ended. Returns what the checks need, as plain values: the process pool hands them
    back."""
    env = dict(os.environ, LD_PRELOAD=ALLOCATOR, FAILING_ALLOCATOR=plan)
    started = time.monotonic()
    with Session(binary=DYNAMIC_BINARY, env=env, args=args) as s:
        shown_by = time.monotonic() + FIRST_FRAME_WITHIN
        while s.process.poll() is None and drawn not in s.output and time.monotonic() < shown_by:
            s.read(0.01)
        sent_q = s.process.poll() is None
        if sent_q:
            s.send(b"q")
        ends_by = time.monotonic() + ENDS_WITHIN
        threads = None
        while s.process.poll() is None:
            if time.monotonic() > ends_by:
                threads = thread_states(s.process.pid)
                s.process.kill()
                s.process.wait()
                break
            s.read(0.01)
        s.read(0.05)
        return {
            "plan": plan,
            "status": None if threads is not None else s.process.returncode,
            "threads": threads,
            "sent_q": sent_q,
            "output": s.output,
            "stderr": s.process.stderr.read(),
            "mode_kept": s.mode_after() == s.mode_before,
            "seconds": time.monotonic() - started,
        }


def run_all(runs):
    """Each run, given as the arguments of run_with, in a process of its own, side by side. A
    pool of processes, each of which starts its runs alone, since a child set up between fork and
    exec must not find another thread of the test holding a lock it needs."""
    with multiprocessing.get_context("fork").Pool(WORKERS) as pool:
        return pool.starmap(run_with, runs, chunksize=1)


def outcome_of(run):
    """"exit 0", "exit 1", "SIGABRT", or what went wrong, for the summary."""
    if run["status"] is None:
        return "did not end"
    if run["status"] == -signal.SIGABRT:
        return "SIGABRT"
    return "exit %d" % run["status"]


def fault_in(run, kind, ordinary):
    """What is wrong with a run's ending, or None when it ended in one of the three ways with
    the terminal given back; `ordinary` is what an ordinary run of its kind draws."""
    if run["status"] is None:
        return "did not end within %.1f s; threads: %s" % (ENDS_WITHIN, run["threads"])
    if not run["mode_kept"]:
        return "the terminal mode was not given back"
    output = run["output"]
    if output.rfind(HIDE_CURSOR) > output.rfind(SHOW_CURSOR):
        return "the cursor was left hidden"
    if run["status"] == kind.status_on_q:
        return None if output == ordinary else "ended as on q, but not as an ordinary run"
    if run["status"] == 1:
        if output == b"" and run["stderr"] == OUT_OF_MEMORY_OUTSIDE_THE_RUN:
            return None
        # The error line comes last, once the terminal is given back, with a text of its own.
        told = run["stderr"].removesuffix(b"\n") if kind.error_line_on_stderr else output
        return None if ERROR_LINE_LAST.search(told) else "exit 1 without the error line last"
    if run["status"] == -signal.SIGABRT:
        # Only a runtime with no memory at all to throw in may end so, before the program has
        # written anything: one allocation that fails alone is always told, and once the
        # terminal is the program's, every way out has the memory it needs.
        if run["plan"].startswith("alone "):
            return "SIGABRT for one allocation alone"
        return None if output == b"" else "SIGABRT after the terminal was written to"
    return "ended by %s" % outcome_of(run)


class AllocationsFail(unittest.TestCase):
    """Every allocation of a run, made to fail alone and, in another run, with every one after
    it: each run ends by itself or on q, never hangs and never leaves the terminal raw."""

    @classmethod
    def setUpClass(cls):
        sanitizer = sanitizer_of_build()
        if sanitizer is not None:
            # Its runtime owns the allocator and must come first among the libraries loaded, so
            # an allocator preloaded ahead of it would take memory the sanitizer knows nothing of.
            raise unittest.SkipTest("the %s runtime replaces the allocator that the test wraps"
                                    % sanitizer)

    def ordinary_runs(self, kind):
        """What an ordinary run of `kind` draws, the same in every run, and the most allocations
        it makes, over a few runs: the threads' timing may move the count."""
        runs = run_all([(kind.args, "count", b"\x1b[80D")] * 4)
        for run in runs:
            self.assertEqual(run["status"], kind.status_on_q, run)
            self.assertEqual(run["output"], runs[0]["output"], run)
            self.assertTrue(run["output"].endswith(ENDING), run)
        counts = [int(COUNT_LINE.search(run["stderr"]).group(1)) for run in runs]
        print("\n%s: allocations of an ordinary run: %s" % (kind.name, ", ".join(map(str, counts))))
        return runs[0]["output"], max(counts)

    def test_every_run_ends_in_time_with_the_terminal_given_back(self):
        for kind in KINDS:
            with self.subTest(kind.name):
                ordinary, last = self.ordinary_runs(kind)
                if not kind.args:
                    self.assertEqual(ordinary, MARKET_LIST_RUN)
                drawn = ordinary.removesuffix(ENDING)
                started = time.monotonic()
                plans = ["%s %d" % (mode, n) for mode in ("alone", "from")
                         for n in range(1, last + 1)]
                runs = run_all([(kind.args, plan, drawn) for plan in plans])
                self.summarise(runs, time.monotonic() - started)
                for run in runs:
                    with self.subTest(kind.name, plan=run["plan"]):
                        fault = fault_in(run, kind, ordinary)
                        self.assertIsNone(fault, "%s; q %s; output %r; stderr %r" % (
                            fault, "sent" if run["sent_q"] else "not sent", run["output"][-300:],
                            run["stderr"][-500:]))

    @staticmethod
    def summarise(runs, seconds):
        slowest = max(runs, key=lambda run: run["seconds"])
        print("%d runs in %.1f s; the slowest, %s, took %.2f s" % (
            len(runs), seconds, slowest["plan"], slowest["seconds"]))
        for mode in ("alone", "from"):
            outcomes = {}
            for run in runs:
                if run["plan"].startswith(mode + " "):
                    outcomes[outcome_of(run)] = outcomes.get(outcome_of(run), 0) + 1
            print("%s N: %s" % (mode, ", ".join("%s %d" % item for item in sorted(outcomes.items()))))


if __name__ == "__main__":
    unittest.main()
