"""The real build/zemlak under tmux: title box and picker, walking directories, the
endings with their texts and exit statuses."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from dbf_files import write_damaged, write_table  # noqa: E402
from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
TITLE = "ZEMLAK - Anzeigen und editieren von Varnolt-Dateien."
FIELDS = [("NAME", "C", 20, 0), ("ORT", "C", 15, 0)]

# ANSI colour numbers of the PC colours used here.
BLACK, RED, GREEN, WHITE = 0, 1, 2, 7


class ViewerTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_e2e_"))
        write_table(self.dir / "kunden.dbf", FIELDS, [("Müller GmbH", "Köln"), ("Beck", "Ulm")])
        write_table(self.dir / "leer.dbf", FIELDS, [])
        write_damaged(self.dir / "kaputt.dbf")
        (self.dir / "daten").mkdir()
        write_table(self.dir / "daten" / "artikel.dbf", FIELDS, [])
        (self.dir / "notizen.txt").write_text("keine Tabelle")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, *args):
        return TmuxSession([BINARY, *args], self.dir, self.id().split(".")[-1])

    def test_title_box_and_picker_with_their_texts_and_colours(self):
        with self.start() as t:
            t.wait_text(TITLE)
            t.wait_text("kunden.dbf")
            lines = t.lines()
            self.assertEqual(lines[1][1:3], "┌─")
            self.assertEqual(lines[1][78], "┐")
            self.assertEqual(lines[2][1], "│")
            self.assertEqual(lines[2][2:2 + len(TITLE)], TITLE)
            self.assertEqual(lines[3][1], "└")
            self.assertEqual(lines[3][78], "┘")
            self.assertEqual(lines[6][8], "┌")
            self.assertEqual(lines[6][65], "┐")
            self.assertIn("/*.DBF", lines[6])
            self.assertEqual(lines[7][9:9 + 14], "/..".ljust(14))
            self.assertEqual(lines[7][23:23 + 14], "/daten".ljust(14))
            self.assertEqual(lines[7][37:37 + 14], "kaputt.dbf".ljust(14))
            self.assertNotIn("notizen", t.screen())
            cells = t.cells()
            self.assertEqual(cells[2][2][1:], (BLACK, WHITE))    # title: N/W
            self.assertEqual(cells[1][1][1:], (BLACK, WHITE))    # frame: N/W
            self.assertEqual(cells[7][9][1:], (BLACK, GREEN))    # selected entry: N/G
            self.assertEqual(cells[7][23][1:], (BLACK, WHITE))   # other entry: N/W
            self.assertEqual(cells[7][24][1:], (RED, WHITE))     # its first letter: R/W

    def test_resized_terminal_is_repainted(self):
        with self.start() as t:
            t.wait_text("kunden.dbf")
            t.resize(60, 20)
            t.wait_for(lambda s: len(s.split("\n")[1]) == 60 and "kaputt.dbf" in s,
                       "the top-left part on the small screen")
            t.resize(80, 25)
            t.wait_for(lambda s: len(s.split("\n")) >= 25 and s.split("\n")[6][65:66] == "┐",
                       "the picker's whole frame again")
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)

    def test_escape_leaves_the_thank_you_banner_and_status_zero(self):
        with self.start() as t:
            t.wait_text("kunden.dbf")
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
            screen = t.screen()
            self.assertIn("*** Vielen Dank für den Gebrauch von ZEMLAK . ", screen)
            self.assertIn(" " * 32 + "Varnolt   ", screen)
            self.assertNotIn(TITLE, screen)

    def test_arrows_and_enter_walk_into_a_directory(self):
        with self.start() as t:
            t.wait_text("kunden.dbf")
            t.send("Right", "Enter")
            t.wait_text("artikel.dbf")
            self.assertIn("/daten/*.DBF", t.screen())
            self.assertNotIn("kunden.dbf", t.screen())
            t.send("Right", "Enter")
            t.wait_text("Die Datei ist leer!")
            self.assertEqual(t.exit_status(), 0)

    def test_first_letters_and_enter_go_up_and_choose(self):
        with self.start() as t:
            t.wait_text("kunden.dbf")
            t.send("d", "Enter")
            t.wait_text("artikel.dbf")
            t.send("Home", "Enter")
            t.wait_text("kunden.dbf")
            t.send("l", "Enter")
            t.wait_text("Die Datei ist leer!")
            self.assertEqual(t.exit_status(), 0)

    def test_leaving_the_browser_returns_to_the_title_box_and_picker(self):
        with self.start() as t:
            t.wait_text("kunden.dbf")
            t.send("k", "k", "Enter")
            t.wait_text("Müller GmbH")
            self.assertNotIn(TITLE, t.screen())
            t.send("Escape")
            t.wait_text(TITLE)
            t.wait_text("kunden.dbf")
            self.assertEqual(t.cells()[2][2][1:], (BLACK, WHITE))
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
            self.assertIn("*** Vielen Dank für den Gebrauch von ZEMLAK . ", t.screen())

    def test_table_on_the_command_line(self):
        cases = [
            (["leer"], ["Die Datei ist leer!"], 0),
            (["fehlt"], ["Die Datei fehlt.DBF existiert nicht.", "*** ZEMLAK beendet. ***"], 0),
            (["daten//artikel.dbf"], ["Die Datei ist leer!"], 0),
            (["ver.zeichnis/leer"],
             ["Die Datei ver.zeichnis/leer existiert nicht.", "*** ZEMLAK beendet. ***"], 0),
            (["fehlt_ä"], ["Die Datei fehlt_ä.DBF existiert nicht."], 0),
            (["LEER.Dbf"], ["Die Datei ist leer!"], 0),
            (["   "], ["*** Vielen Dank für den Gebrauch von ZEMLAK . "], 0),
        ]
        for args, texts, status in cases:
            with self.subTest(args=args), self.start(*args) as t:
                for text in texts:
                    t.wait_text(text)
                self.assertEqual(t.exit_status(), status)

    def test_idle_picker_uses_no_processor_time_and_a_terminate_ends_it_orderly(self):
        with self.start() as t:
            t.wait_text("kunden.dbf")
            pid = t.program_pid()
            before = t.cpu_ticks()
            time.sleep(1.0)
            self.assertLessEqual(t.cpu_ticks() - before, 2)  # clock ticks of 10 ms
            os.kill(pid, signal.SIGTERM)
            t.exit_status()
            self.assertIn(TITLE, t.screen())  # the final screen stays visible

    def test_damaged_header_gives_the_error_banner_and_a_failure_status(self):
        with self.start("kaputt.dbf") as t:
            t.wait_text("Qyb Laufzeitfehler! Fehlercode ist")
            self.assertNotEqual(t.exit_status(), 0)
            self.assertIn("Programm beendet.", t.screen())
            self.assertIn("Datei kaputt.dbf: Tabelle ist beschädigt (Datei endet im Tabellenkopf)",
                          t.screen())

    def test_a_table_in_use_by_another_program_is_named_with_the_reason(self):
        with self.start("kunden.dbf") as first:
            first.wait_text("Müller GmbH")
            with TmuxSession([BINARY, "kunden.dbf"], self.dir, "second") as second:
                second.wait_text("Qyb Laufzeitfehler! Fehlercode ist 2")
                self.assertNotEqual(second.exit_status(), 0)
                lines = second.lines()
                at = next(i for i, line in enumerate(lines) if "Fehlercode ist 2" in line)
                self.assertEqual(lines[at + 1].rstrip(), "Programm beendet.")
                self.assertEqual(lines[at + 2].rstrip(),
                                 "Datei kunden.dbf: wird von einem anderen Programm benutzt")
            cli = subprocess.run([BINARY, "--structure", "kunden.dbf"], cwd=self.dir,
                                 capture_output=True, text=True)
            self.assertNotEqual(cli.returncode, 0)
            self.assertIn("kunden.dbf: in use by another program", cli.stderr)
            first.send("Escape")
            first.wait_text(TITLE)
            first.send("Escape")
            self.assertEqual(first.exit_status(), 0)

    def test_without_colours_the_highlight_and_the_menu_choice_are_reverse(self):
        with TmuxSession([BINARY, "kunden.dbf"], self.dir, "vt100", term="vt100") as t:
            t.wait_text("Müller GmbH")
            reverse = reverse_cells(t.capture("-e"))
            self.assertTrue(all(reverse[4][1:21]), "the highlighted row")
            self.assertFalse(any(reverse[5][1:21]), "the next row")
            t.send("F10")
            t.wait_text("Letzter Satz")
            lines, reverse = t.lines(), reverse_cells(t.capture("-e"))
            first = next(i for i, line in enumerate(lines) if "Erster Satz" in line)
            second = next(i for i, line in enumerate(lines) if "Letzter Satz" in line)
            column = lines[first].index("Erster Satz")
            self.assertTrue(all(reverse[first][column:column + 11]), "the menu choice")
            self.assertFalse(any(reverse[second][column:column + 12]), "the other prompt")
            t.send("Escape")
            t.wait_for(lambda s: "Letzter Satz" not in s, "the menu closed")
            t.send("Escape")
            t.wait_text(TITLE)
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)


def reverse_cells(captured):
    """Rows of booleans from `capture-pane -e` output: whether each cell is in reverse
    video (SGR 7, ended by 27 or a reset)."""
    rows = []
    on = False
    for line in captured.split("\n"):
        row = []
        pos = 0
        while pos < len(line):
            m = re.match(r"\x1b\[([0-9;:]*)m", line[pos:])
            if m:
                for code in (int(c) if c else 0 for c in re.split("[;:]", m.group(1))):
                    on = True if code == 7 else False if code in (0, 27) else on
                pos += m.end()
                continue
            if line[pos] != "\x1b":
                row.append(on)
            pos += 1
        rows.append(row + [on] * (80 - len(row)))
    return rows


if __name__ == "__main__":
    unittest.main()
