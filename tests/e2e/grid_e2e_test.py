"""The real build/zemlak under tmux browsing a table that python3-dbf wrote: the grid
shows the values (umlauts included), Ctrl-PgDn reaches the last record, typing in a
cell changes exactly that field on disk (read back with dbfread), leaving the grid
without an edit writes nothing, a confirmed edit survives a kill -9, and an idle grid
uses no processor time."""

import datetime
import os
import pathlib
import shutil
import signal
import tempfile
import time
import unittest

import dbf
import dbfread

from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
RECORDS = 30
HEADER_LEN = 32 + 4 * 32 + 1
REC_LEN = 1 + 20 + 15 + 8 + 8
ORT_OFFSET = 1 + 20  # in a record, behind the deletion flag and NAME


def customer(i):
    return (f"Müller {i}", "Köln" if i % 2 else "Düsseldorf", i * 1.5,
            datetime.date(2026, 1, i % 28 + 1))


class GridTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_grid_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NAME C(20); ORT C(15); BETRAG N(8,2); DATUM D",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, RECORDS + 1):
            table.append(customer(i))
        table.close()
        self.before = self.path.read_bytes()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self):
        return TmuxSession([BINARY, "kunden.dbf"], self.dir, self.id().split(".")[-1])

    def records(self):
        return list(dbfread.DBF(str(self.path), encoding="cp437"))

    def test_grid_shows_the_values(self):
        with self.start() as t:
            t.wait_text("Müller 1 ")
            rows = t.lines()
            self.assertEqual(rows[1], "┌" + "─" * 78 + "┐")
            self.assertEqual(rows[2][:56],
                             "│NAME                │ORT            │BETRAG  │DATUM   │")
            self.assertEqual(rows[3][:56], "│" + "─" * 20 + "┼" + "─" * 15 + "┼" + "─" * 8 +
                             "┼" + "─" * 8 + "┤")
            self.assertEqual(rows[4][:56],
                             "│Müller 1            │Köln           │    1.50│02.01.26│")
            self.assertEqual(rows[5][1:37], "Müller 2            │Düsseldorf     ")
            self.assertEqual(rows[22][1:10], "Müller 19")
            self.assertEqual(rows[4][79], "↑")
            self.assertEqual(rows[22][79], "↓")
            self.assertEqual(rows[23][:3], "└←░")
            self.assertEqual(rows[23][78:], "→┘")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.path.read_bytes(), self.before)

    def test_ctrl_pgdn_reaches_the_last_record(self):
        with self.start() as t:
            t.wait_text("Müller 1 ")
            t.send("C-PageDown")
            t.wait_for(lambda s: s.split("\n")[4][1:11] == "Müller 30 ", "record 30 on top")
            rows = t.lines()
            self.assertEqual(rows[5][1:40].strip(" │"), "")
            self.assertEqual(rows[21][79], "░")  # the thumb at the bottom of the bar
            t.send("C-PageUp")
            t.wait_for(lambda s: s.split("\n")[4][1:10] == "Müller 1 ", "record 1 again")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.path.read_bytes(), self.before)

    def test_typing_in_a_cell_changes_that_field_only(self):
        with self.start() as t:
            t.wait_text("Müller 1 ")
            t.send("Down", "C-Right")  # record 2, column ORT
            t.send("C-y")               # opens the cell editor on a blanked field
            t.send_text("Bonn")
            t.send("Enter")
            t.wait_for(lambda s: s.split("\n")[5][22:37] == "Bonn           ", "the new value")
            self.assertEqual(t.leave_viewer(), 0)
        records = self.records()
        self.assertEqual(records[1]["ORT"], "Bonn")
        for i, record in enumerate(records, start=1):
            if i == 2:
                continue
            name, ort, betrag, datum = customer(i)
            self.assertEqual((record["NAME"], record["ORT"], record["BETRAG"], record["DATUM"]),
                             (name, ort, betrag, datum))
        after = self.path.read_bytes()
        self.assertEqual(len(after), len(self.before))
        field = HEADER_LEN + REC_LEN + ORT_OFFSET
        changed = [i for i in range(len(after)) if after[i] != self.before[i]]
        self.assertTrue(changed)
        for i in changed:
            self.assertTrue(1 <= i <= 3 or field <= i < field + 15, i)

    def test_a_confirmed_edit_is_in_the_file_before_the_next_key(self):
        with self.start() as t:
            t.wait_text("Müller 1 ")
            t.send("Down", "C-Right", "C-y")  # record 2, column ORT, blanked
            t.send_text("Bonn")
            t.send("Enter")
            t.wait_for(lambda s: s.split("\n")[5][22:37] == "Bonn           ", "the new value")
            os.kill(t.program_pid(), signal.SIGKILL)
            t.exit_status()
        records = self.records()
        self.assertEqual(len(records), RECORDS)
        self.assertEqual(records[1]["ORT"], "Bonn")
        self.assertEqual(records[0]["ORT"], customer(1)[1])
        self.assertEqual(records[2]["ORT"], customer(3)[1])

    def test_numbers_and_dates_typed_the_way_users_type_them(self):
        path = self.dir / "termine.dbf"
        table = dbf.Table(str(path), "BETRAG N(8,2); DATUM D", dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for amount in (3.0, 12.5, 6.0):
            table.append((amount, None))
        table.append((1.0, datetime.date(1999, 12, 24)))
        table.close()
        pristine = path.read_bytes()
        with TmuxSession([BINARY, "termine.dbf"], self.dir, "typed") as t:
            t.wait_text("    3.00")
            t.send_text("1,5")       # record 1: a decimal comma
            t.send("Enter", "Left", "Down")
            t.send_text("abc")       # record 2: refused keys only
            t.send("Enter", "Left", "Down")
            t.send_text("-")         # record 3: a lone minus, no number
            t.send("Enter", "Up", "Up")
            t.send_text("1.1.")      # record 1, blank date: day and month
            t.send("Enter", "Down", "Down", "Down", "C-y")
            t.send_text("1.1.")      # record 4, its year blanked: the year it had
            t.send("Enter")
            t.wait_for(lambda s: s.split("\n")[7][10:18] == "01.01.99", "the completed date")
            rows = t.lines()
            self.assertEqual(rows[4][1:9], "    1.50")
            self.assertEqual(rows[5][1:9], "   12.50")
            self.assertEqual(rows[6][1:9], "    6.00")
            self.assertEqual(t.leave_viewer(), 0)
        records = list(dbfread.DBF(str(path)))
        self.assertEqual([r["BETRAG"] for r in records], [1.5, 12.5, 6.0, 1.0])
        self.assertEqual([r["DATUM"] for r in records],
                         [datetime.date(datetime.date.today().year, 1, 1), None, None,
                          datetime.date(1999, 1, 1)])
        raw = path.read_bytes()
        header_len, rec_len = 32 + 2 * 32 + 1, 1 + 8 + 8
        third = header_len + 2 * rec_len
        self.assertEqual(raw[third:third + rec_len], pristine[third:third + rec_len])

    def test_a_typed_character_starts_the_cell_edit(self):
        with self.start() as t:
            t.wait_text("Müller 1 ")
            t.send("Down", "Down")  # record 3, column NAME
            t.send_text("Ö")
            t.send("Enter")
            t.wait_for(lambda s: s.split("\n")[6][1:10] == "ÖMüller 3", "the inserted umlaut")
            self.assertEqual(t.leave_viewer(), 0)
        records = self.records()
        self.assertEqual(records[2]["NAME"], "ÖMüller 3")
        self.assertEqual([r["NAME"] for i, r in enumerate(records) if i != 2],
                         [customer(i)[0] for i in range(1, RECORDS + 1) if i != 3])

    def test_idle_grid_uses_no_processor_time(self):
        with self.start() as t:
            t.wait_text("Müller 1 ")
            before = t.cpu_ticks()
            time.sleep(1.0)
            self.assertLessEqual(t.cpu_ticks() - before, 2)  # clock ticks of 10 ms
            self.assertEqual(t.leave_viewer(), 0)


if __name__ == "__main__":
    unittest.main()
