"""What a person sees: the program run from a shell inside tmux, keys typed, and the screen
captured after it has exited: the last frame stays, the prompt comes under it, the cursor is
shown again. Keys go in as tmux sends them, several in one command, as a fast typist, a slow
link or a script sends them; windows as short as five rows, and windows resized under the
program."""

import os
import shutil
import signal
import unittest

from tmux_pane import COMMAND, FOOTER, QUESTION, Tmux


def view_lines(cursor=0, ticked=()):
    """The lines of the checklist's view, the last one empty."""
    items = ["Buy carrots", "Buy celery", "Buy kohlrabi"]
    return ([QUESTION, ""]
            + ["%s [%s] %s" % (">" if i == cursor else " ", "x" if i in ticked else " ", item)
               for i, item in enumerate(items)]
            + ["", FOOTER, ""])


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class Screen(unittest.TestCase):
    def setUp(self):
        self.panes = []

    def tearDown(self):
        for pane in self.panes:
            pane.close()

    def start(self, rows=24, columns=80):
        tmux = Tmux(rows, columns=columns)
        self.panes.append(tmux)
        tmux.type(COMMAND, "Enter")
        tmux.wait_for(lambda screen: FOOTER[:columns] in screen)
        return tmux

    def quit_and_read_back(self, tmux, cursor, ticked):
        """Quits, and checks the screen left behind: the last frame, or as much of its end as the
        window has rows for, the prompt under it, and the cursor shown just after the prompt."""
        tmux.type("q")
        tmux.wait_for_exit()
        lines = view_lines(cursor, ticked)[:-1] + ["$"]
        above = ["$ " + COMMAND]
        screen = tmux.screen()
        expected = (above + lines)[-tmux.rows:]
        self.assertEqual(screen[:len(expected)], expected)
        self.assertTrue(all(line == "" for line in screen[len(expected):]), screen)
        self.assertEqual(tmux.cursor(), ["1", "2", str(len(expected) - 1)])

    def test_the_last_frame_stays_with_the_prompt_under_it(self):
        tmux = self.start()
        tmux.type("j")
        tmux.wait_for(lambda screen: "> [ ] Buy celery" in screen)
        tmux.type("Space")
        tmux.wait_for(lambda screen: "> [x] Buy celery" in screen)
        self.quit_and_read_back(tmux, 1, {1})

    def test_every_key_sent_together_counts(self):
        # Each row: the keys of one send-keys, and where the cursor and ticks end.
        rows = (
            ("j j", ("j", "j"), 2, set()),
            ("j k", ("j", "k"), 0, set()),
            ("x j", ("x", "j"), 1, set()),
            ("j Space", ("j", "Space"), 1, {1}),
            ("j Enter", ("j", "Enter"), 1, {1}),
            ("Down Space", ("Down", "Space"), 1, {1}),
            ("Space j Space j Space", ("Space", "j", "Space", "j", "Space"), 2, {0, 1, 2}),
        )
        for name, keys, cursor, ticked in rows:
            with self.subTest(name):
                tmux = self.start()
                tmux.type(*keys)
                tmux.wait_for_lines(view_lines(cursor, ticked)[:-1])
                self.quit_and_read_back(tmux, cursor, ticked)

    def test_a_quit_key_sent_with_others_quits(self):
        for name, keys, cursor in (("j q", ("j", "q"), 1), ("q q", ("q", "q"), 0),
                                   ("j C-c", ("j", "C-c"), 1), ("C-c C-c", ("C-c", "C-c"), 0)):
            with self.subTest(name):
                tmux = self.start()
                tmux.type(*keys)
                tmux.wait_for_exit()
                self.assertEqual(tmux.screen()[1:10], view_lines(cursor)[:-1] + ["$", ""])

    def test_a_paste_is_the_keys_it_holds(self):
        # Neither quits nor moves: no key of either is bound on its own.
        for text in ("ctrl+c", "down"):
            with self.subTest(text):
                tmux = self.start()
                tmux.paste(text)
                tmux.type("j")  # drawn only once the paste before it is taken
                tmux.wait_for_lines(view_lines(1)[:-1])
                self.quit_and_read_back(tmux, 1, set())

    def test_sequences_that_name_no_key_do_nothing_even_with_q_in_them(self):
        # Each row: the bytes of one write, none of them a binding, then j, which must move.
        rows = (
            ("F5 and Home", ("F5", "Home", "PageDown")),
            ("a cursor style request", ("-H", "1b", "5b", "32", "20", "71")),
            ("a mouse report of q", ("-H", "1b", "5b", "4d", "20", "71", "71")),
            ("ESC O q", ("-H", "1b", "4f", "71")),
        )
        for name, keys in rows:
            with self.subTest(name):
                tmux = self.start()
                tmux.type(*keys)
                tmux.type("j")
                tmux.wait_for_lines(view_lines(1)[:-1])
                self.assertFalse(tmux.program_ended())
                self.quit_and_read_back(tmux, 1, set())

    def test_keys_typed_ahead_of_the_first_read_count(self):
        # The keys go with the command line: the shell reads only the line, and the rest waits for
        # the program.
        tmux = Tmux()
        self.panes.append(tmux)
        tmux.type(COMMAND, "Enter", "j", "Space", "j")
        tmux.wait_for_lines(view_lines(2, {1})[2:-1])
        tmux.type("q")
        tmux.wait_for_exit()
        screen = tmux.screen()
        # The terminal echoed the keys while the shell still had it; the first redraw erases that
        # from the first line, but the first frame may already be the last one.
        self.assertTrue(screen[1].endswith(QUESTION), screen)
        self.assertEqual(screen[2:10], view_lines(2, {1})[1:-1] + ["$", ""])

    def test_windows_of_every_height_show_the_list_whole(self):
        for rows in (5, 6, 7, 8, 24):
            with self.subTest(rows=rows):
                tmux = self.start(rows)
                for key, cursor, ticked in (("j", 1, set()), ("Space", 1, {1}), ("j", 2, {1}),
                                            ("Enter", 2, {1, 2}), ("k", 1, {1, 2})):
                    tmux.type(key)
                    tmux.wait_for_lines(view_lines(cursor, ticked)[-rows:-1])
                self.quit_and_read_back(tmux, 1, {1, 2})
                # Nothing was ever drawn above the top row, so no copy of a line went up into the
                # scrollback.
                for line in view_lines(1, {1, 2}):
                    if line:
                        self.assertLessEqual(tmux.everything().count(line), 1, line)

    def test_a_window_narrower_than_the_list_shows_each_line_cut_and_none_wrapped(self):
        columns = 14
        tmux = self.start(columns=columns)
        tmux.type("j", "Space", "j")
        cut = [line[:columns] for line in view_lines(2, {1})]
        tmux.wait_for(lambda screen: screen[1:8] == cut[:-1])
        tmux.type("q")
        tmux.wait_for_exit()
        # A line wider than the pane would have wrapped onto a row of its own, and a redraw
        # over a wrapped frame would have left a copy of it above.
        self.assertEqual(tmux.screen()[:9], ["$ " + COMMAND] + cut[:-1] + ["$"])
        self.assertEqual(tmux.everything().count(QUESTION[:columns]), 1)

    def test_a_window_shrunk_below_the_list_and_grown_back_shows_one_list(self):
        tmux = self.start(24)
        tmux.resize(5)
        tmux.wait_for(lambda screen: screen == view_lines()[-5:])
        tmux.type("j")
        tmux.wait_for(lambda screen: screen == view_lines(1)[-5:])
        # tmux brings the lines that the shrink pushed into its scrollback back on growth, the
        # first item as it was before the move among them; the redraw goes back over them too.
        tmux.resize(24)
        tmux.wait_for(lambda screen: screen[:9] == ["$ " + COMMAND] + view_lines(1))
        tmux.type("Space")
        tmux.wait_for_lines(view_lines(1, {1})[:-1])
        self.quit_and_read_back(tmux, 1, {1})
        self.assertEqual(tmux.everything().count(QUESTION), 1)


@unittest.skipUnless(shutil.which("tmux") and shutil.which("bash"), "needs tmux and bash")
class JobControl(unittest.TestCase):
    def test_stopped_from_bash_and_brought_back_with_fg_it_draws_afresh_and_keys_work(self):
        program = COMMAND
        tmux = Tmux(rows=40, shell=("bash", "--norc", "--noprofile"))
        try:
            # The mode that commands run in, printed before and after: a shell that found the
            # terminal left raw would run its commands in it.
            tmux.type("stty -g | cksum; " + program, "Enter")
            tmux.wait_for(lambda screen: "Press q to quit." in screen)
            mode_before = tmux.screen()[1]
            pid = tmux.program_pid()
            tmux.type("j")
            tmux.wait_for(lambda screen: "> [ ] Buy celery" in screen)

            os.kill(pid, signal.SIGTSTP)
            tmux.wait_for(lambda screen: any("Stopped" in line for line in screen)
                          and "$" in screen[11:13])
            self.assertEqual(tmux.cursor()[0], "1")  # the prompt has its cursor back
            tmux.type("echo typed")  # echoed: the shell's own mode is back
            tmux.wait_for(lambda screen: "$ echo typed" in screen)
            tmux.type("C-u")

            tmux.type("fg", "Enter")
            # Drawn afresh under the shell's lines, as the model stands: the cursor on celery.
            tmux.wait_for(lambda screen: screen.count("Press q to quit.") == 2)
            self.assertEqual(tmux.cursor()[0], "0")  # hidden again
            tmux.type("j")  # a key, read raw again and not echoed
            tmux.wait_for(lambda screen: "> [ ] Buy kohlrabi" in screen)
            tmux.type("q")
            tmux.wait_for(lambda screen: screen.count("$") == 1)
            tmux.type("stty -g | cksum", "Enter")
            tmux.wait_for(lambda screen: screen.count(mode_before) == 2)
            screen = tmux.screen()
            stopped_at = next(i for i, line in enumerate(screen) if "Stopped" in line)
            self.assertEqual(screen[:9], [
                "$ stty -g | cksum; " + program,
                mode_before,
                "What should we buy at the market?",
                "",
                "  [ ] Buy carrots",
                "> [ ] Buy celery",
                "  [ ] Buy kohlrabi",
                "",
                "Press q to quit.",
            ])
            self.assertEqual(screen[stopped_at + 2:stopped_at + 13], [
                program,
                "What should we buy at the market?",
                "",
                "  [ ] Buy carrots",
                "  [ ] Buy celery",
                "> [ ] Buy kohlrabi",
                "",
                "Press q to quit.",
                "$ stty -g | cksum",
                mode_before,
                "$",
            ])
            self.assertEqual(tmux.cursor()[0], "1")
        finally:
            tmux.close()


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class OwnList(unittest.TestCase):
    def test_a_long_list_in_a_short_pane_scrolled_ticked_and_accepted(self):
        tmux = Tmux(rows=12, columns=40)
        try:
            tmux.type("x=$(seq 200 | %s --stdin -p 'Pick some'); echo status $? picks $x" % COMMAND,
                      "Enter")
            tmux.wait_for(lambda screen: "  \u2193 195 more" in screen)
            tmux.type("End", "Space", "k", "Space", "PageUp")
            tmux.wait_for(lambda screen: "  \u2191 193 more" in screen)
            tmux.type("Enter")
            tmux.wait_for_exit()
            screen = tmux.screen()
            at = screen.index("status 0 picks 199 200")
            self.assertEqual(screen[at - 9:at + 2], [
                "",
                "  \u2191 193 more",
                "> [ ] 194",
                "  [ ] 195",
                "  [ ] 196",
                "  [ ] 197",
                "  [ ] 198",
                "  \u2193 2 more",
                "",
                "space tick \u00b7 a all \u00b7 enter done \u00b7 q canc",
                "status 0 picks 199 200",
                "$",
            ][-11:])
        finally:
            tmux.close()


if __name__ == "__main__":
    unittest.main()
