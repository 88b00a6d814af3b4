"""The real build/zemlak under tmux with the browse and record commands: F1 help, the
F10 menu with all five choices, F9, F3 and F4, on a table with memos that python3-dbf
wrote; the files are read back with dbfread, also after a kill -9 right behind a
command."""

import os
import pathlib
import shutil
import signal
import tempfile
import time
import unittest

import dbf
import dbfread

from tmux_harness import PICKER_TITLE as TITLE, TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
RECORDS = 12
NAMES = ["Schmidt", "MÜLLER", "Huber", "Meier", "Müllermann", "Obermeier", "Weber", "Wagner",
         "Becker", "Schulz", "Hoffmann", "Koch"]


def note(i):
    return f"Notiz zu Kunde {i}: Lieferung nach Köln,\r\nzweite Zeile {i}."


def visible(t):
    """The screen's cells; the foreground of a blank is not visible and not compared."""
    return [[(ch, None if ch == " " else fg, bg) for ch, fg, bg in row] for row in t.cells()]


class CommandsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_cmd_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NAME C(20); ORT C(15); NOTIZ M",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i, name in enumerate(NAMES, start=1):
            table.append((name, "Köln" if i % 2 else "Ulm", note(i)))
        table.close()
        self.memo = next(p for p in self.dir.iterdir() if p.suffix.lower() == ".dbt")
        self.before = (self.path.read_bytes(), self.memo.read_bytes())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self):
        t = TmuxSession([BINARY, "kunden.dbf"], self.dir, self.id().split(".")[-1])
        t.wait_text("Schmidt")
        self.status(t, 1, RECORDS)
        return t

    def status(self, t, rec_no, count):
        """Waits until the status line shows rec_no/count."""
        want = f"{rec_no}/{count}".ljust(16)
        return t.wait_for(lambda s: (s.split("\n") + [""] * 25)[24][43:59] == want,
                          f"status {want!r}")

    def records(self):
        return [(r["NAME"], r["ORT"], r["NOTIZ"])
                for r in dbfread.DBF(str(self.path), encoding="cp437")]

    def unchanged(self):
        self.assertEqual((self.path.read_bytes(), self.memo.read_bytes()), self.before)

    def test_frame_lines_and_help(self):
        with self.start() as t:
            rows = t.lines()
            self.assertEqual(rows[0][16:24], "ZEMLAK  ")
            self.assertEqual(rows[24][16:22], "│Memo│")
            self.assertEqual(rows[24][23:33], "kunden.dbf")
            self.assertEqual(rows[24][41], "│")
            self.assertEqual(rows[24][66:78], "│ <F1>:Hilfe")
            before = visible(t)
            t.send("F1")
            t.wait_text(" Hilfe ")
            rows = t.lines()
            self.assertEqual(rows[11][12:41], "F1     - Diese Hilfe anzeigen")
            self.assertEqual(rows[14][12:38], "F4     - Datensatz löschen")
            self.assertEqual(rows[16][12:25], "F10    - Menü")
            self.assertEqual(visible(t)[10][24][1:], (15, 1))   # title: W+/R
            self.assertEqual(visible(t)[11][12][1:], (0, 7))    # text: N/W
            ticks = t.cpu_ticks()
            time.sleep(0.5)
            self.assertLessEqual(t.cpu_ticks() - ticks, 2)  # waits without spinning
            t.send("x")
            t.wait_for(lambda s: " Hilfe " not in s, "the help window gone")
            self.assertEqual(visible(t), before)
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_menu_with_all_five_choices(self):
        with self.start() as t:
            t.send("F10")
            t.wait_text("Letzter Satz")
            t.send("l")
            self.status(t, RECORDS, RECORDS)
            t.send("F10")
            t.wait_text("Erster Satz")
            t.send("e")
            self.status(t, 1, RECORDS)
            t.send("F10")
            t.wait_text("Satz Nr.:")
            t.send("s")
            t.wait_text("Nr:")
            t.send("C-y")
            t.send_text("7")
            t.send("Enter")
            self.status(t, 7, RECORDS)
            self.assertIn("Weber", t.lines()[4])  # on the highlighted row, as before
            t.send("F10")
            t.wait_text("Finde ...")
            t.send("f")
            t.wait_text("Suche")
            t.send_text("müller")
            t.send("Enter")
            t.send_text("name")
            t.send("Enter")
            self.status(t, 2, RECORDS)
            before = visible(t)
            t.send("F10")
            t.wait_text("Zurück")
            t.send("z")
            t.wait_for(lambda s: "Zurück" not in s, "the menu gone")
            self.status(t, 2, RECORDS)
            self.assertEqual(visible(t), before)
            # F9 continues the search: Müllermann, then no further hit.
            t.send("F9")
            self.status(t, 5, RECORDS)
            t.send("F9")
            t.send("F1")
            t.wait_text(" Hilfe ")
            self.status(t, 5, RECORDS)
            t.send("Escape")
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_search_without_hit(self):
        with self.start() as t:
            t.send("Down", "Down")
            self.status(t, 3, RECORDS)
            t.send("F10", "f")
            t.wait_text("Suche")
            t.send_text("zzz")
            t.send("Enter", "Enter")
            t.wait_text("Suchbegriff nicht gefunden !")
            t.send("Enter")
            t.wait_for(lambda s: "Suchbegriff" not in s, "the message gone")
            self.status(t, 3, RECORDS)
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_append_and_kill(self):
        with self.start() as t:
            t.send("F3")
            t.wait_text("Neuen Datensatz anfügen ?")
            t.send("Escape")
            t.wait_for(lambda s: "anfügen" not in s, "the question gone")
            t.send("F3")
            t.wait_text("Neuen Datensatz anfügen ?")
            t.send("n")
            t.wait_for(lambda s: "anfügen" not in s, "the question gone")
            self.unchanged()
            t.send("F3")
            t.wait_text("Neuen Datensatz anfügen ?")
            t.send("j")
            self.status(t, RECORDS + 1, RECORDS + 1)
            os.kill(t.program_pid(), signal.SIGKILL)
            t.exit_status()
        records = self.records()
        self.assertEqual(len(records), RECORDS + 1)
        self.assertEqual(records[-1][:2], ("", ""))
        self.assertFalse(records[-1][2])
        self.assertEqual(records[:RECORDS], self.expected())

    def expected(self, without=()):
        return [(n, "Köln" if i % 2 else "Ulm", note(i))
                for i, n in enumerate(NAMES, start=1) if i not in without]

    def test_delete_packs_and_keeps_the_memos(self):
        with self.start() as t:
            t.send("F4")
            t.wait_text("Wollen Sie den Datensatz wirklich löschen ?")
            t.send("Escape")
            t.wait_for(lambda s: "löschen ?" not in s, "the question gone")
            self.unchanged()
            t.send("Down", "Down")
            self.status(t, 3, RECORDS)
            t.send("F4")
            t.wait_text("Wollen Sie den Datensatz wirklich löschen ?")
            t.send("j")
            self.status(t, 3, RECORDS - 1)  # the record that followed
            self.assertEqual(self.records(), self.expected(without=(3,)))
            os.kill(t.program_pid(), signal.SIGKILL)
            t.exit_status()
        self.assertEqual(self.records(), self.expected(without=(3,)))
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         sorted(["kunden.dbf", self.memo.name]))

    def test_memo_edit(self):
        with self.start() as t:
            t.send("Down")
            self.status(t, 2, RECORDS)
            before = visible(t)
            t.send("F6")
            t.wait_text("[Speichern:Ctrl/W]  [Abbruch:ESC]")
            t.wait_text("Notiz zu Kunde 2")
            t.send_text("Neu ")
            t.wait_text("Neu Notiz zu Kunde 2")
            t.send("Escape")
            t.wait_for(lambda s: "Speichern" not in s, "the editor gone")
            self.assertEqual(visible(t), before)
            self.unchanged()
            t.send("F6")
            t.wait_text("Notiz zu Kunde 2")
            t.send_text("Geändert: ")
            t.send("C-w")
            t.wait_for(lambda s: "Speichern" not in s, "the editor gone")
            self.assertEqual(visible(t), before)
            os.kill(t.program_pid(), signal.SIGKILL)
            t.exit_status()
        records = self.records()
        self.assertEqual(records[1][2], "Geändert: " + note(2))
        self.assertEqual(records[:1] + records[2:], self.expected(without=(2,)))

    def test_memo_key_without_a_memo_field(self):
        plain = self.dir / "plain.dbf"
        table = dbf.Table(str(plain), "NAME C(20)", dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        table.append(("Schmidt",))
        table.close()
        with TmuxSession([BINARY, "plain.dbf"], self.dir, "nomemo") as t:
            t.wait_text("Schmidt")
            self.status(t, 1, 1)
            self.assertEqual(t.lines()[24][17:21], "    ")
            t.send("F6")
            t.wait_text("Kein Memofeld gefunden !")
            shown = time.monotonic()
            # Gone after about a second without a key.
            t.wait_for(lambda s: "Memofeld" not in s, "the notice gone", timeout=3)
            self.assertGreater(time.monotonic() - shown, 0.5)
            self.assertLess(time.monotonic() - shown, 1.6)
            t.send("Escape")
            t.wait_text(TITLE)
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)

    def test_a_failed_pack_reports_the_error_and_keeps_the_table(self):
        (self.dir / ".kunden.dbf.zemlak-pack").mkdir()  # in the way of the packed copy
        with self.start() as t:
            t.send("Down")
            self.status(t, 2, RECORDS)
            t.send("F4")
            t.wait_text("Wollen Sie den Datensatz wirklich löschen ?")
            t.send("j")
            # The notice names what is in the way; a key lets the runtime error follow.
            t.wait_text("Die Datei .kunden.dbf.zemlak-pack ist im Weg und darf nicht ersetzt")
            t.send("Enter")
            t.wait_text("Laufzeitfehler")
            self.assertNotEqual(t.exit_status(), 0)
        # Every record is still there, the one to delete only marked, memos with them.
        table = dbfread.DBF(str(self.path), encoding="cp437")
        self.assertEqual(self.records(), self.expected(without=(2,)))
        self.assertEqual([(r["NAME"], r["ORT"], r["NOTIZ"]) for r in table.deleted],
                         [self.expected()[1]])
        self.assertEqual(self.memo.read_bytes(), self.before[1])
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         sorted([".kunden.dbf.zemlak-pack", "kunden.dbf", self.memo.name]))


if __name__ == "__main__":
    unittest.main()
