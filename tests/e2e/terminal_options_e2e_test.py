"""The real build/zemlak under tmux with the user's terminal wishes: NO_COLOR set and
not empty draws the screen as on a terminal without colours (the same text, no colour
in the frame's output, the highlighted row in reverse video), an empty NO_COLOR
changes nothing; --no-mouse leaves the terminal's mouse reporting off, where the
viewer otherwise turns it on."""

import os
import pathlib
import re
import shutil
import tempfile
import unittest

import dbf

from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
_SGR = re.compile(r"\x1b\[([0-9;:]*)m")
# SGR parameters that set a colour: 30-38, 40-48, 90-97, 100-107 (39 and 49 are the
# terminal's own colours).
_COLOUR = re.compile(r"^(3[0-8]|4[0-8]|9[0-7]|10[0-7])$")


def rendition(captured):
    """Per row, per cell: (character, set of SGR attributes in force) from capture-pane
    -e, and the set of colour parameters seen at all."""
    rows, colours, active = [], set(), set()
    for line in captured.split("\n")[:25]:
        row, pos = [], 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                for code in (m.group(1) or "0").split(";"):
                    code = code or "0"
                    if code == "0":
                        active = set()
                    elif _COLOUR.match(code):
                        colours.add(code)
                    elif code in ("39", "49"):
                        pass
                    else:
                        active.add(code)
                pos = m.end()
                continue
            row.append((line[pos], frozenset(active)))
            pos += 1
        rows.append(row)
    return rows, colours


class TerminalOptionsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_termopt_"))
        table = dbf.Table(str(self.dir / "kunden.dbf"), "NAME C(20); ORT C(15)",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, 6):
            table.append((f"Kunde {i}", "Köln"))
        table.close()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, *args, no_color=None):
        argv = [BINARY, *args, "kunden.dbf"]
        if no_color is not None:
            argv = ["env", f"NO_COLOR={no_color}", *argv]
        t = TmuxSession(argv, self.dir, self.id().split(".")[-1])
        t.wait_text("Kunde 5")
        return t

    def test_no_color_draws_without_colours(self):
        with self.start() as t:
            coloured_text = t.screen()
            _, colours = rendition(t.capture("-e"))
            self.assertNotEqual(colours, set())
            self.assertEqual(t.leave_viewer(), 0)
        with self.start(no_color="1") as t:
            self.assertEqual(t.screen(), coloured_text)
            rows, colours = rendition(t.capture("-e"))
            self.assertEqual(colours, set())
            # The current record (the first data row, screen row 4) is highlighted in
            # reverse video, the next one is not.
            grid = [attrs for ch, attrs in rows[4][1:40]]
            self.assertTrue(all("7" in attrs for attrs in grid), rows[4][:40])
            self.assertFalse(any("7" in attrs for ch, attrs in rows[5][1:40]))
            self.assertEqual(t.leave_viewer(), 0)

    def test_empty_no_color_keeps_the_colours(self):
        with self.start(no_color="") as t:
            _, colours = rendition(t.capture("-e"))
            self.assertNotEqual(colours, set())
            self.assertEqual(t.leave_viewer(), 0)

    def test_no_mouse_leaves_the_mouse_alone(self):
        flags = "#{mouse_any_flag}#{mouse_button_flag}#{mouse_standard_flag}#{mouse_sgr_flag}"
        with self.start() as t:
            self.assertNotEqual(t.display(flags), "0000")
            self.assertEqual(t.leave_viewer(), 0)
        with self.start("--no-mouse") as t:
            self.assertEqual(t.display(flags), "0000")
            t.send("F10")
            t.wait_text("Erster Satz")
            self.assertEqual(t.display(flags), "0000")
            t.send("Escape")
            self.assertEqual(t.leave_viewer(), 0)


if __name__ == "__main__":
    unittest.main()
