"""Keys typed into a cell of the real build/zemlak under tmux land where the user means
them, on a table python3-dbf wrote: a hot key pressed in the middle of a cell edit finds
the edit stored in the record it was begun on, a full cell drops what does not fit
instead of typing into the next field, numbers typed the German way, whole numbers,
lone signs and logical letters are read as meant, and after every dialog the cursor
stands in the current cell again. Files are compared field by field with a pristine
copy and read back with dbfread."""

import datetime
import os
import pathlib
import shutil
import tempfile
import unittest

import dbf
import dbfread

from dbf_files import changed_fields
from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
NAMES = ["Schmidt", "Meier", "Huber", "Obermeier", "Weber", "Koch"]
COUNT = len(NAMES)


def customer(i):
    return (NAMES[i - 1], i * 1.5, i, datetime.date(2026, 1, i), i % 2 == 1,
            f"Notiz {i}\r\nzweite Zeile")


class CellEditTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_cell_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NAME C(12); BETRAG N(8,2); MENGE N(4,0); DATUM D; "
                          "OK L; NOTIZ M", dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, COUNT + 1):
            table.append(customer(i))
        table.close()
        self.memo = next(p for p in self.dir.iterdir() if p.suffix.lower() == ".dbt")
        self.pristine = self.path.read_bytes()
        self.pristine_memo = self.memo.read_bytes()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self):
        t = TmuxSession([BINARY, "kunden.dbf"], self.dir, self.id().split(".")[-1])
        t.wait_text("Schmidt")
        self.status(t, 1, COUNT)
        return t

    def status(self, t, rec_no, count=COUNT):
        return t.wait_status(f"{rec_no}/{count}")

    def records(self):
        return list(dbfread.DBF(str(self.path), encoding="cp437", char_decode_errors="strict"))

    def changed(self):
        return changed_fields(self.pristine, self.path.read_bytes())

    def test_a_hot_key_in_the_middle_of_a_cell_edit(self):
        # Each hot key comes while "Neu" is being typed into NAME of record 3; the edit
        # belongs to record 3 (or goes with it), never to the record the key moves to.
        cases = [
            ("F1", ["Escape"], 3, [(3, "NAME")]),
            ("F3", ["j"], COUNT + 1, [(3, "NAME"), (COUNT + 1, "+")]),
            ("F4", ["j"], 3, None),
            ("F6", ["Escape"], 3, [(3, "NAME")]),
            ("F9", [], 4, [(3, "NAME")]),
            ("F10", ["l"], COUNT, [(3, "NAME")]),
        ]
        for key, answer, rec_no, changed in cases:
            with self.subTest(key):
                self.path.write_bytes(self.pristine)
                self.memo.write_bytes(self.pristine_memo)
                with self.start() as t:
                    # A search for "meier" (record 2) that F9 continues to record 4.
                    t.send("F10", "f")
                    t.wait_text("Suche")
                    t.send_text("meier")
                    t.send("Enter", "Enter")
                    self.status(t, 2, COUNT)
                    t.send("Down")
                    self.status(t, 3, COUNT)
                    t.send_text("Neu")
                    t.wait_text("NeuHuber")
                    t.send(key, *answer)
                    count = COUNT + (1 if key == "F3" else -1 if key == "F4" else 0)
                    self.status(t, rec_no, count)
                    self.assertEqual(t.leave_viewer(), 0)
                rows = [dict(r) for r in self.records()]
                names = [r["NAME"] for r in rows]
                if changed is not None:
                    self.assertEqual(self.changed(), changed)
                else:  # the edited record is packed away, the others are as they were
                    self.path.write_bytes(self.pristine)
                    self.memo.write_bytes(self.pristine_memo)
                    old = [dict(r) for r in self.records()]
                    self.assertEqual(rows, old[:2] + old[3:])
                want = NAMES[:2] + ["NeuHuber"] + NAMES[3:]
                if key == "F3":
                    want.append("")
                if key == "F4":
                    want = NAMES[:2] + NAMES[3:]
                self.assertEqual(names, want)

    def test_a_full_cell_types_nothing_into_the_next_field(self):
        # (column moves from NAME, typed, stored value of that field, its name)
        cases = [
            (1, "123456789", 12345.67, "BETRAG"),
            (3, "3112991", datetime.date(1999, 12, 31), "DATUM"),
            (0, "Überweisung vom Mai", "Überweisung", "NAME"),
        ]
        for rec_no, (moves, typed, stored, field) in enumerate(cases, start=1):
            with self.subTest(typed):
                with self.start() as t:
                    t.send(*(["Down"] * (rec_no - 1)), *(["C-Right"] * moves), "C-y")
                    t.send_text(typed)
                    t.send("Enter")
                    t.send("F10", "Escape")  # a key after the typing: nothing is pending
                    self.assertEqual(t.leave_viewer(), 0)
                self.assertEqual(self.changed(), [(rec_no, field)])
                self.assertEqual(self.records()[rec_no - 1][field], stored)
                self.pristine = self.path.read_bytes()

    def test_numbers_whole_numbers_signs_and_logicals_typed_as_users_type_them(self):
        # (record, column moves from NAME, keys, field, stored value)
        cases = [
            (1, 1, ["C-y", "1.234,56"], "BETRAG", 1234.56),
            (2, 1, ["C-y", "1.5"], "BETRAG", 1.5),
            (3, 1, ["C-y", "-"], "BETRAG", None),
            (4, 2, ["C-y", "1,5"], "MENGE", 15),
            (5, 2, ["C-y", "1.5"], "MENGE", 15),
            (1, 4, ["x"], "OK", None),
            (2, 4, ["j"], "OK", True),
            (3, 4, ["Y"], "OK", True),
            (4, 4, ["n"], "OK", False),
        ]
        with self.start() as t:
            for rec_no, moves, keys, _, _ in cases:
                # Enter in the last column goes on to the next record: start from the top.
                t.send("C-PageUp")
                self.status(t, 1, COUNT)
                t.send(*(["Down"] * (rec_no - 1)))
                self.status(t, rec_no, COUNT)
                t.send("C-Home", *(["C-Right"] * moves), keys[0])
                if len(keys) > 1:
                    t.send_text(keys[1])
                t.send("Enter")
            self.assertEqual(t.leave_viewer(), 0)
        records = self.records()
        # A logical typed as it was ("Y" over T, "n" over F) writes the same byte again.
        self.assertEqual(self.changed(), [(1, "BETRAG"), (2, "BETRAG"), (2, "OK"), (4, "MENGE"),
                                          (5, "MENGE")])
        for rec_no, _, _, field, stored in cases:
            with self.subTest(record=rec_no, field=field):
                old = customer(rec_no)[["NAME", "BETRAG", "MENGE", "DATUM", "OK"].index(field)]
                self.assertEqual(records[rec_no - 1][field], old if stored is None else stored)

    def test_after_each_dialog_the_cursor_stands_in_the_cell(self):
        with self.start() as t:
            t.send("Down", "C-Right")  # record 2, column BETRAG
            self.status(t, 2, COUNT)
            t.wait_for(lambda s: t.display("#{cursor_x},#{cursor_y}") == "14,5", "the cell")
            dialogs = [("F1", "x", " Hilfe "), ("F9", None, None), ("F6", "Escape", "Speichern"),
                       ("F10", "Escape", "Erster Satz"), ("F10", "z", "Erster Satz")]
            for key, close, shown in dialogs:
                with self.subTest(key=key, close=close):
                    t.send(key)
                    if shown:
                        t.wait_text(shown)
                        t.send(close)
                        t.wait_for(lambda s: shown not in s, f"{shown!r} gone")
                    t.wait_for(lambda s: t.display("#{cursor_x},#{cursor_y}") == "14,5",
                               "the cursor back in the cell", timeout=3)
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.path.read_bytes(), self.pristine)


if __name__ == "__main__":
    unittest.main()
