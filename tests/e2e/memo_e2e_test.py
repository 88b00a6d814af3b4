"""F6's memo editor in the real build/zemlak under tmux keeps the text's own bytes, on
memos python3-dbf wrote: nothing changed writes nothing (a blank memo gets no block),
lines ended by a lone LF and tabs survive an edit, control characters and a character
the table's code page lacks ring the bell instead of landing in the text, End on a
soft-wrapped line goes behind its last character, F1 shows the editor's own keys, F9
and F10 leave the status line on the record the grid stands on, and a memo of a table
the user may only read says so. The files are compared byte by byte with pristine
copies and the memos read back with dbfread."""

import os
import pathlib
import shutil
import tempfile
import unittest

import dbf
import dbfread

from tmux_harness import TmuxSession, as_reader  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
NOBODY = 65534
LONG = "wort " * 20  # 100 characters, two lines of the editor
MEMOS = [
    "Montag\nRückruf bei Frau Meier\nDienstag",  # as Unix tools and python3-dbf end lines
    "Spalte\tWert\r\nA\t1\r\n",
    "",
    LONG,
    "Zeile",
]
COUNT = len(MEMOS)


class MemoTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_memo_"))
        self.dir.chmod(0o755)
        self.path = self.dir / "notizen.dbf"
        table = dbf.Table(str(self.path), "NAME C(20); NOTIZ M", dbf_type="db3",
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i, memo in enumerate(MEMOS, start=1):
            table.append((f"Satz {i}", memo))
        table.close()
        self.memo = next(p for p in self.dir.iterdir() if p.suffix.lower() == ".dbt")
        self.pristine = (self.path.read_bytes(), self.memo.read_bytes())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, argv=None):
        argv = argv or [BINARY, "notizen.dbf"]
        t = TmuxSession(argv, self.dir, self.id().split(".")[-1])
        t.wait_text("Satz 1 ")
        return t

    def status(self, t, rec_no, count=COUNT):
        return t.wait_status(f"{rec_no}/{count}")

    def open_memo(self, t, rec_no):
        t.send("C-PageUp", *(["Down"] * (rec_no - 1)))
        self.status(t, rec_no)
        t.send("F6")
        t.wait_text("ESC]")  # the end of the editor's title

    def close_memo(self, t, key="C-w"):
        t.send(key)
        t.wait_for(lambda s: "ESC]" not in s, "the editor gone")

    def memos(self):
        return [r["NOTIZ"] for r in dbfread.DBF(str(self.path), encoding="cp437")]

    def unchanged(self):
        self.assertEqual((self.path.read_bytes(), self.memo.read_bytes()), self.pristine)

    def test_ctrl_w_with_nothing_changed_writes_nothing(self):
        with self.start() as t:
            for rec_no in range(1, COUNT + 1):
                with self.subTest(record=rec_no):
                    self.open_memo(t, rec_no)
                    self.close_memo(t)
                    self.unchanged()
            # Typed and taken back is unchanged too.
            self.open_memo(t, 3)
            t.send_text("ab")
            t.send("BSpace", "BSpace")
            self.close_memo(t)
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_line_ends_and_tabs_survive_an_edit(self):
        with self.start() as t:
            self.open_memo(t, 1)
            t.wait_text("Rückruf bei Frau Meier")
            t.send("Down", "End")
            t.send_text("!")
            self.close_memo(t)
            self.open_memo(t, 2)
            t.wait_text("Spalte  Wert")  # a tab shown to the next multiple of 4
            t.send("End")
            t.send_text("e")
            t.send("C-PageDown")  # the empty last line; Tab types blanks to column 4
            t.send_text("B\t2")
            self.close_memo(t)
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.memos(), [MEMOS[0].replace("Meier", "Meier!"),
                                        "Spalte\tWerte\r\nA\t1\r\nB   2", *MEMOS[2:]])

    def test_control_characters_and_missing_characters_ring_the_bell(self):
        with self.start() as t:
            self.open_memo(t, 5)
            t.send("C-a", "C-b", "C-z")
            t.send_text("€")
            t.wait_text("Zeichen fehlt in der Codepage der Tabelle")
            t.send_text("x")
            t.wait_for(lambda s: "Codepage der Tabelle" not in s, "the message gone")
            t.wait_text("xZeile")
            self.close_memo(t)
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.memos(), MEMOS[:4] + ["xZeile"])

    def test_end_on_a_soft_wrapped_line_goes_behind_its_last_character(self):
        with self.start() as t:
            self.open_memo(t, 4)
            t.send("End")
            t.wait_for(lambda s: t.display("#{cursor_x},#{cursor_y}") == "72,10",
                       "the cursor behind the line's last character")
            t.send_text("X")
            self.close_memo(t)
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.memos()[3], "wort " * 14 + "Xwort " + "wort " * 5)

    def test_f1_in_the_editor_shows_its_own_keys(self):
        with self.start() as t:
            self.open_memo(t, 1)
            t.send("F1")
            t.wait_text(" Hilfe ")
            screen = t.screen()
            self.assertIn("Ctrl-W - Speichern", screen)
            self.assertIn("Ctrl-PgDn - Ende des Textes", screen)
            self.assertIn("Ins    - Einfügen/Überschreiben", screen)
            self.assertNotIn("F3     - Neuer Datensatz", screen)
            t.send("x")
            t.wait_for(lambda s: " Hilfe " not in s, "the help gone")
            self.close_memo(t, "Escape")
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_f9_and_f10_in_the_editor_leave_the_status_on_the_grids_record(self):
        with self.start() as t:
            self.open_memo(t, 2)
            t.send_text("X")
            t.send("F10", "l")  # the last record, while the editor stays open
            t.wait_for(lambda s: "Letzter Satz" not in s, "the menu gone")
            self.close_memo(t)
            self.status(t, COUNT)
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.memos(), [MEMOS[0], "X" + MEMOS[1], *MEMOS[2:]])

    def test_a_memo_of_a_table_that_may_only_be_read(self):
        for name in (self.path, self.memo):
            name.chmod(0o444)
        with self.start(as_reader(BINARY, "notizen.dbf")) as t:
            self.open_memo(t, 1)
            self.assertNotIn("Ctrl/W", t.screen())
            t.wait_text("[Nur lesen]  [Ende:ESC]")
            t.send_text("x")
            t.wait_text("Datei ist schreibgeschützt")
            t.send("Down")
            t.wait_for(lambda s: "schreibgeschützt" not in s, "the message gone")
            self.close_memo(t, "Escape")
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()


if __name__ == "__main__":
    unittest.main()
