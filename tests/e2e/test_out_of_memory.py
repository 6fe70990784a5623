"""The program run out of memory at each of its allocations in turn, in pseudo-terminals of its
own: a dynamically linked build of it, with an allocator preloaded that fails the Nth allocation
alone, or every one from the Nth on, for every N up to the last allocation of an ordinary run.
Whatever fails, the run ends within a bound, with the terminal mode read back as it was before
and the cursor shown again if it was hidden, and it ends in one of three ways: as an ordinary
run (exit 0, byte for byte), with the error line (exit 1; before the terminal is taken, a line
on standard error instead), or at worst by SIGABRT: only when every allocation fails from one on,
and only before anything was written."""

import multiprocessing
import os
import re
import signal
import time
import unittest

from proc_probe import thread_states
from terminal_session import ENDING, ERROR_PREFIX, HIDE_CURSOR, SHOW_CURSOR, Session, onlcr
from test_end_to_end import first_frame, sanitizer_of_build

BUILD = os.path.join(os.path.dirname(__file__), "../../build")
DYNAMIC_BINARY = os.environ.get("CHECKLIST_DYNAMIC_BINARY", os.path.join(BUILD, "checklist_dynamic"))
ALLOCATOR = os.environ.get("FAILING_ALLOCATOR_LIBRARY",
                           os.path.join(BUILD, "tests/libfailing_allocator.so"))

# How long a run may take to show its first frame before q is sent all the same, and to end
# after it: the program's own bound of half a second, and what a loaded machine may add to it.
FIRST_FRAME_WITHIN = 1.0
ENDS_WITHIN = 3.0
WORKERS = min(8, os.cpu_count() or 1)

STARTED = onlcr(HIDE_CURSOR + first_frame(80))
ORDINARY_RUN = STARTED + ENDING
COUNT_LINE = re.compile(rb"allocations: (\d+)\n")
# Out of memory before the run has the terminal, or after it has given it back.
OUT_OF_MEMORY_BEFORE_THE_RUN = b"checklist: out of memory\n"


def run_with(plan):
    """One run of the program under the allocator's `plan`: q sent once its first frame is
    drawn (or after a while without one), unless it has already ended. Returns what the checks
    need, as plain values: the process pool hands them back."""
    env = dict(os.environ, LD_PRELOAD=ALLOCATOR, FAILING_ALLOCATOR=plan)
    started = time.monotonic()
    with Session(binary=DYNAMIC_BINARY, env=env) as s:
        shown_by = time.monotonic() + FIRST_FRAME_WITHIN
        while s.process.poll() is None and STARTED not in s.output and time.monotonic() < shown_by:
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


def run_all(plans):
    """Each plan in a run of its own, side by side. A pool of processes, each of which starts
    its runs alone, since a child set up between fork and exec must not find another thread of
    the test holding a lock it needs."""
    with multiprocessing.get_context("fork").Pool(WORKERS) as pool:
        return pool.map(run_with, plans, chunksize=1)


def outcome_of(run):
    """"exit 0", "exit 1", "SIGABRT", or what went wrong, for the summary."""
    if run["status"] is None:
        return "did not end"
    if run["status"] == -signal.SIGABRT:
        return "SIGABRT"
    return "exit %d" % run["status"]


def fault_in(run):
    """What is wrong with a run's ending, or None when it ended in one of the three ways with
    the terminal given back."""
    if run["status"] is None:
        return "did not end within %.1f s; threads: %s" % (ENDS_WITHIN, run["threads"])
    if not run["mode_kept"]:
        return "the terminal mode was not given back"
    output = run["output"]
    if output.rfind(HIDE_CURSOR) > output.rfind(SHOW_CURSOR):
        return "the cursor was left hidden"
    if run["status"] == 0:
        return None if output == ORDINARY_RUN else "exit 0, but not an ordinary run"
    if run["status"] == 1:
        if output == b"" and run["stderr"] == OUT_OF_MEMORY_BEFORE_THE_RUN:
            return None
        # The error line comes last, once the terminal is given back, with a text of its own.
        if ERROR_PREFIX not in output or not re.search(re.escape(ERROR_PREFIX) + rb"[^\x1b\n]+\Z",
                                                       output):
            return "exit 1 without the error line last"
        return None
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

    def count_allocations(self):
        """The most allocations an ordinary run makes, over a few runs: the threads' timing
        moves the count a little."""
        counts = []
        for run in run_all(["count"] * 4):
            self.assertEqual(run["status"], 0, run)
            self.assertEqual(run["output"], ORDINARY_RUN, run)
            counts.append(int(COUNT_LINE.search(run["stderr"]).group(1)))
        print("\nallocations of an ordinary run: %s" % ", ".join(map(str, counts)))
        return max(counts)

    def test_every_run_ends_in_time_with_the_terminal_given_back(self):
        last = self.count_allocations()
        started = time.monotonic()
        plans = ["%s %d" % (mode, n) for mode in ("alone", "from") for n in range(1, last + 1)]
        runs = run_all(plans)
        slowest = max(runs, key=lambda run: run["seconds"])
        print("%d runs in %.1f s; the slowest, %s, took %.2f s" % (
            len(runs), time.monotonic() - started, slowest["plan"], slowest["seconds"]))
        for mode in ("alone", "from"):
            outcomes = {}
            for run in runs:
                if run["plan"].startswith(mode + " "):
                    outcomes[outcome_of(run)] = outcomes.get(outcome_of(run), 0) + 1
            print("%s N: %s" % (mode, ", ".join("%s %d" % item for item in sorted(outcomes.items()))))
        for run in runs:
            with self.subTest(plan=run["plan"]):
                fault = fault_in(run)
                self.assertIsNone(fault, "%s; q %s; output %r; stderr %r" % (
                    fault, "sent" if run["sent_q"] else "not sent", run["output"][-300:],
                    run["stderr"][-500:]))


if __name__ == "__main__":
    unittest.main()
