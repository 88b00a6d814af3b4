"""The real build/zemlak under tmux, its writes to the terminal traced with strace: the
first screen, Ctrl-PgDn in the grid and each resize (with the screen laid out anew for
the new size) go out in one write() apiece, an
idle grid and the key reads send nothing; the screen is the same on the terminal
types it meets (xterm-256color, tmux, the Linux console, vt100 without colours), comes
back after a stop, and the end leaves the shell as it was with the final screen
printed above its prompt."""

import datetime
import os
import pathlib
import re
import shutil
import signal
import tempfile
import time
import unittest

import dbf

from tmux_harness import TIMEOUT, TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
RECORDS = 30
_WRITE = re.compile(r'^write\(1, "((?:\\x[0-9a-f]{2})*)"')


def terminal_writes(trace):
    """The bytes of each write() to standard output, in order, from an strace -xx log."""
    try:
        with open(trace) as f:
            lines = f.readlines()
    except FileNotFoundError:
        return []
    return [bytes.fromhex(m.group(1).replace("\\x", "")) for m in map(_WRITE.match, lines) if m]


class PresentTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_present_"))
        table = dbf.Table(str(self.dir / "kunden.dbf"),
                          "NAME C(20); ORT C(15); BETRAG N(8,2); DATUM D",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, RECORDS + 1):
            table.append((f"Müller {i}", "Köln" if i % 2 else "Düsseldorf", i * 1.5,
                          datetime.date(2026, 1, i % 28 + 1)))
        table.close()
        self.trace = self.dir / "trace.txt"

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, term="xterm-256color", traced=False):
        argv = [BINARY, "kunden.dbf"]
        if traced:
            argv = ["strace", "-o", str(self.trace), "-e", "trace=write", "-e", "signal=none",
                    "-xx", "-s", "1000000"] + argv
        return TmuxSession(argv, self.dir, self.id().split(".")[-1] + term.split("-")[0], term)

    def writes_after(self, count, what):
        """The writes behind the first `count`, once one more came and then no more."""
        deadline = time.monotonic() + TIMEOUT
        while len(terminal_writes(self.trace)) <= count:
            if time.monotonic() > deadline:
                self.fail(f"no write for {what}")
            time.sleep(0.05)
        time.sleep(0.5)
        return terminal_writes(self.trace)[count:]

    def test_each_present_is_one_write(self):
        with self.start(traced=True) as t:
            t.wait_text("Müller 19")
            first = self.writes_after(0, "the first screen")
            screens = [w for w in first if "Müller 1".encode() in w]
            self.assertEqual(len(screens), 1, first)
            for text in ("ZEMLAK", "NAME", "Müller 19", "<F1>:Hilfe"):
                self.assertIn(text.encode(), screens[0])
            self.assertIs(first[-1], screens[0])  # nothing after it: modes come before

            count = len(terminal_writes(self.trace))
            time.sleep(1.0)
            self.assertEqual(len(terminal_writes(self.trace)), count)  # idle: nothing

            t.send("C-PageDown")
            t.wait_for(lambda s: s.split("\n")[4][1:11] == "Müller 30 ", "record 30 on top")
            paged = self.writes_after(count, "Ctrl-PgDn")
            self.assertEqual(len(paged), 1, paged)
            self.assertIn(b"30/30", paged[0])  # the status line with the change

            for columns, rows in ((100, 30), (60, 20), (80, 25)):
                count = len(terminal_writes(self.trace))
                t.resize(columns, rows)
                resized = self.writes_after(count, f"the resize to {columns}x{rows}")
                self.assertEqual(len(resized), 1, resized)
            self.assertEqual(t.leave_viewer(), 0)

    def test_larger_and_smaller_terminals_lay_the_screen_out_anew(self):
        with self.start() as t:
            t.wait_text("Müller 19")
            full = t.lines()
            t.resize(100, 30)
            t.wait_text("Müller 24")  # five more rows, every record up to 24
            grown = t.screen().split("\n")
            self.assertEqual(len(grown[0].rstrip()), len(full[0].rstrip()))  # the title stays
            self.assertEqual(grown[1], "┌" + "─" * 98 + "┐")
            self.assertIn(" 1/30", grown[29])  # the status line on the last row
            t.resize(60, 20)
            t.wait_text("Fenster zu klein: mindestens 80×24 nötig")
            small = t.screen().split("\n")
            # The top left of the 24-row layout, the notice on the terminal's last row.
            self.assertEqual(small[4][:40], full[4][:40])
            self.assertTrue(small[19].startswith("Fenster zu klein"))
            t.resize(80, 25)
            t.wait_for(lambda s: s.split("\n")[:25] == full, "the full size again")
            self.assertEqual(t.leave_viewer(), 0)

    def test_a_stopped_viewer_redraws_its_screen(self):
        with self.start() as t:
            t.wait_text("Müller 19")
            time.sleep(0.3)
            shown = t.lines()
            # Under tmux the viewer's process group is orphaned: the stop is refused and
            # curses takes the terminal back at once, clearing it; then a stop that is
            # continued.
            for signals in ((signal.SIGTSTP,), (signal.SIGTSTP, signal.SIGCONT)):
                for number in signals:
                    os.kill(t.program_pid(), number)
                    time.sleep(0.3)
                t.wait_for(lambda s: s.split("\n")[:25] == shown, "the screen drawn again")
            self.assertEqual(t.leave_viewer(), 0)

    def screens(self, term):
        """Text, cells and cursor of the first screen and of the one after Ctrl-PgDn."""
        shots = []
        with self.start(term) as t:
            t.wait_text("Müller 19")
            time.sleep(0.3)
            shots.append((t.lines(), t.cells(), t.display("#{cursor_x},#{cursor_y}")))
            t.send("C-PageDown")
            t.wait_for(lambda s: s.split("\n")[4][1:11] == "Müller 30 ", "record 30 on top")
            time.sleep(0.3)
            shots.append((t.lines(), t.cells(), t.display("#{cursor_x},#{cursor_y}")))
            self.assertEqual(t.leave_viewer(), 0)
        return shots

    def test_every_terminal_type_shows_the_same_screen(self):
        reference = self.screens("xterm-256color")
        for term in ("tmux-256color", "linux", "vt100"):
            with self.subTest(term=term):
                for (text, cells, cursor), (want_text, want_cells, want_cursor) in zip(
                        self.screens(term), reference):
                    self.assertEqual(text, want_text)
                    self.assertEqual(cursor, want_cursor)
                    for row, want_row in zip(cells, want_cells):
                        for (ch, fg, bg), (_, want_fg, want_bg) in zip(row, want_row):
                            if term == "vt100":
                                self.assertEqual((fg, bg), (None, None))
                            elif ch != " ":  # eight colours: bright is bold
                                self.assertEqual(bg, want_bg)
                                self.assertEqual(fg, want_fg if term != "linux" else want_fg & 7)

    def test_the_end_leaves_the_shell_as_it_was(self):
        for term in ("xterm-256color", "linux"):
            with self.subTest(term=term):
                modes = self.dir / f"modes-{term}"
                script = (f"{BINARY} kunden.dbf; s=$?; stty -a > {modes}; echo \"[end $s]\"")
                with TmuxSession(["bash", "-c", script], self.dir, "end" + term[:5], term) as t:
                    t.wait_text("Müller 19")
                    self.leave_to_shell(t)
                    lines = t.screen().rstrip("\n").split("\n")
                    end = next(i for i, line in enumerate(lines) if line == "[end 0]")
                    self.assertIn("Auf Wiedersehen!", lines[end - 2])
                    self.assertEqual(lines[end - 1].strip(), "Varnolt   Dateiwerkzeug ZEMLAK")
                    self.assertEqual(t.display("#{alternate_on},#{cursor_flag}"), "0,1")
                    words = set(modes.read_text().split())
                    self.assertTrue({"echo", "icanon", "isig", "ixon", "icrnl"} <= words, words)

    def leave_to_shell(self, t):
        t.send("Escape")
        t.wait_text("ZEMLAK - Anzeigen")
        t.send("Escape")
        t.wait_text("[end 0]")


if __name__ == "__main__":
    unittest.main()
