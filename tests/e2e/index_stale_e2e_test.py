"""Indexes behind their table, with the real build/zemlak under tmux: made stale by
editing a key without --index (with zemlak itself), by python3-dbf appending a record,
and by --pack without --index. The viewer never ends on them: it names the index and
asks whether to rebuild it, on open when the cheap checks find it and in the middle of
browsing when it meets a wrong entry; Ja rebuilds it, Nein goes on in record order with
the file left as it was. --pack --index rebuilds the named indexes, and a plain --pack
or F4 names the ones it leaves behind. F10 chooses the order and rebuilds the index.
Every index the tests leave is read back with the independent reader (ndx_reader.py)."""

import os
import pathlib
import shutil
import tempfile
import unittest

import dbf

from index_files import NAMES, check_index, name_key, number_key, records, run, write_customers
from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
QUESTION = "passt nicht zur Tabelle. Neu aufbauen ?"
COUNT = len(NAMES)


def status(t):
    return t.lines()[24]


class StaleIndexTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_stale_"))
        self.table = self.dir / "kunden.dbf"
        write_customers(self.table)
        self.zemlak("--create-index", "NAME.NDX", "--key", "UPPER(NAME)", "kunden.dbf")
        self.zemlak("--create-index", "NR.NDX", "--key", "STR(NR,6)", "kunden.dbf")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def zemlak(self, *args, status=0):
        return run(BINARY, self.dir, *args, status=status, test=self)

    def viewer(self, *args, name="stale"):
        return TmuxSession([BINARY, *args], self.dir, name)

    def rename_without_index(self, old, new):
        """Edits NAME of the record holding `old` in the plain viewer (no index open)."""
        row = NAMES.index(old) + 4
        with self.viewer("kunden.dbf", name="plain") as t:
            t.wait_text("Schmidt")
            t.send("C-PageUp")
            for _ in range(row - 4):
                t.send("Down")
            t.wait_for(lambda s: f"{row - 3}/{COUNT}" in s.split("\n")[24], "on the record")
            t.send("C-Right", "C-y")
            t.send_text(new)
            t.send("Enter")
            t.wait_text(new)
            self.assertEqual(t.leave_viewer(), 0)

    def test_an_edit_without_the_index_is_found_on_open_and_rebuilt_with_ja(self):
        self.rename_without_index("Abel", "Zyx")
        with self.viewer("--index", "NAME.NDX", "kunden.dbf") as t:
            t.wait_text("Index NAME.NDX " + QUESTION)
            t.send("j")
            t.wait_text("Zyx")
            self.assertIn("Ärger", t.lines()[4])
            self.assertIn("NAME.NDX", status(t))
            t.send("C-PageDown")
            t.wait_for(lambda s: "Zyx" in s and f"6/{COUNT} NAME.NDX" in s, "Zyx last")
            self.assertEqual(t.leave_viewer(), 0)
        check_index(self, self.dir / "NAME.NDX", self.table, name_key)
        self.assertEqual(self.zemlak("--check", "kunden.dbf", "NAME.NDX").stdout,
                         "no problems found in kunden.dbf, NAME.NDX\n")

    def test_nein_goes_on_in_record_order_and_leaves_the_file(self):
        self.rename_without_index("Abel", "Zyx")
        before = (self.dir / "NAME.NDX").read_bytes()
        with self.viewer("--index", "NAME.NDX", "kunden.dbf") as t:
            t.wait_text(QUESTION)
            t.send("n")
            t.wait_text("Schmidt")
            self.assertIn("Schmidt", t.lines()[4])  # record 1 first: record order
            self.assertNotIn(".NDX", status(t))
            t.send("C-PageDown")
            t.wait_for(lambda s: f"{COUNT}/{COUNT} " in s.split("\n")[24], "the last record")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual((self.dir / "NAME.NDX").read_bytes(), before)

    def test_a_record_appended_by_another_program_is_found_on_open(self):
        table = dbf.Table(str(self.table))
        table.open(dbf.READ_WRITE)
        table.append((COUNT + 1, "Aal", "Bonn"))
        table.close()
        with self.viewer("--index", "NAME.NDX,NR.NDX", "kunden.dbf") as t:
            t.wait_text("Index NAME.NDX " + QUESTION)
            t.send("j")
            t.wait_text("Index NR.NDX " + QUESTION)
            t.send("j")
            t.wait_text("Aal")
            self.assertIn("Aal", t.lines()[4])  # reachable, and first by name
            self.assertEqual(t.leave_viewer(), 0)
        check_index(self, self.dir / "NAME.NDX", self.table, name_key)
        check_index(self, self.dir / "NR.NDX", self.table, number_key)

    def test_pack_rebuilds_the_named_indexes_and_names_the_others(self):
        table = dbf.Table(str(self.table))
        table.open(dbf.READ_WRITE)
        dbf.delete(table[0])
        dbf.delete(table[5])
        table.close()
        packed = self.zemlak("--pack", "kunden.dbf", "--index", "NR.NDX")
        self.assertEqual(packed.stderr, "zemlak: kunden.dbf: NAME.NDX indexes this table and "
                                        "needs --reindex: zemlak --reindex kunden.dbf NAME.NDX\n")
        self.assertEqual(len(records(self.table)), COUNT - 2)
        check_index(self, self.dir / "NR.NDX", self.table, number_key)
        # NAME.NDX is behind the packed table now: the viewer asks at once.
        before = (self.dir / "NAME.NDX").read_bytes()
        with self.viewer("--index", "NAME.NDX", "kunden.dbf") as t:
            t.wait_text(QUESTION)
            t.send("n")
            t.wait_text("Müller")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual((self.dir / "NAME.NDX").read_bytes(), before)
        plain = self.zemlak("--pack", "kunden.dbf")
        self.assertEqual(plain.stderr, "zemlak: kunden.dbf: NAME.NDX, NR.NDX index this table and "
                                       "need --reindex: zemlak --reindex kunden.dbf NAME.NDX NR.NDX\n")
        self.zemlak("--reindex", "kunden.dbf", "NAME.NDX", "NR.NDX")
        check_index(self, self.dir / "NAME.NDX", self.table, name_key)
        check_index(self, self.dir / "NR.NDX", self.table, number_key)

    def test_f4_without_the_index_names_it(self):
        with self.viewer("kunden.dbf", name="f4") as t:
            t.wait_text("Schmidt")
            t.send("F4")
            t.wait_text("Wollen Sie den Datensatz wirklich löschen ?")
            t.send("j")
            t.wait_text("Veraltet, mit zemlak --reindex neu aufbauen: NAME.NDX, NR.NDX")
            t.send("x")
            t.wait_for(lambda s: "Veraltet" not in s, "the notice gone")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(len(records(self.table)), COUNT - 1)

    def test_f10_chooses_the_order_and_rebuilds_the_index(self):
        with self.viewer("--index", "NAME.NDX,NR.NDX", "kunden.dbf") as t:
            t.wait_text("Abel")
            t.send("Down")  # Ärger, record 3
            t.wait_for(lambda s: f"3/{COUNT} NAME.NDX" in s.split("\n")[24], "on Ärger")
            t.send("F10")
            t.wait_text("Reihenfolge ...")
            t.send("r")
            t.wait_text("Satznummer")
            screen = t.screen()
            self.assertIn("√ NAME.NDX", screen)
            self.assertIn("  NR.NDX", screen)
            t.send("Down", "Enter")
            # NR.NDX controls; the record stays where it is, Huber (4) follows it.
            t.wait_for(lambda s: f"3/{COUNT} NR.NDX" in s.split("\n")[24], "NR.NDX controls")
            t.send("Down")
            t.wait_for(lambda s: f"4/{COUNT} NR.NDX" in s.split("\n")[24], "record 4 next")
            t.send("F10")
            t.wait_text("Reihenfolge ...")
            t.send("r")
            t.wait_text("Satznummer")
            self.assertIn("√ NR.NDX", t.screen())
            t.send("Up", "Up", "Enter")  # record order
            t.wait_for(lambda s: s.split("\n")[24].split("│")[3].strip() == f"4/{COUNT}",
                       "no index named")
            t.send("F10")
            t.wait_text("Index neu aufbauen")
            t.send("i")  # in record order: nothing to rebuild, the alarm
            t.send("F10")
            t.wait_text("Reihenfolge ...")
            t.send("r")
            t.wait_text("Satznummer")
            t.send("Down", "Enter")
            t.wait_for(lambda s: f"4/{COUNT} NAME.NDX" in s.split("\n")[24], "NAME.NDX again")
            t.send("F10")
            t.wait_text("Index neu aufbauen")
            before = (self.dir / "NAME.NDX").stat().st_ino
            t.send("i")
            t.wait_for(lambda s: "Index neu aufbauen" not in s, "the menu gone")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertNotEqual((self.dir / "NAME.NDX").stat().st_ino, before, "a new file")
        check_index(self, self.dir / "NAME.NDX", self.table, name_key)
        check_index(self, self.dir / "NR.NDX", self.table, number_key)


class StaleWhileBrowsingTest(unittest.TestCase):
    """A large index whose wrong entry is not among those the open compares: the viewer
    meets it when the user moves onto the record."""

    COUNT = 3000

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_browsing_"))
        self.table = self.dir / "gross.dbf"
        table = dbf.Table(str(self.table), "NR N(6,0); NAME C(20); ORT C(15)", dbf_type="db3",
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, self.COUNT + 1):
            table.append((i, f"N{(i * 7919) % self.COUNT:05d}", "Ort"))
        table.close()
        run(BINARY, self.dir, "--create-index", "G.NDX", "--key", "UPPER(NAME)", "gross.dbf")
        # Records 1679 and 222 hold N00001 and N00018, the keys at places 1 and 18 of the
        # index: wrong keys there are not among those the open compares.
        table = dbf.Table(str(self.table))
        table.open(dbf.READ_WRITE)
        for rec, name in ((1679, "N00001X"), (222, "N00018X")):
            with table[rec - 1] as record:
                record.name = name
        table.close()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def browse_to_the_wrong_entry(self, t):
        t.wait_text("N00000")
        self.assertIn("N00001X", t.lines()[5])
        t.send("Down")
        t.wait_text("Index G.NDX " + QUESTION)

    def test_ja_rebuilds_the_index_and_stays_on_the_record(self):
        with TmuxSession([BINARY, "--index", "G.NDX", "gross.dbf"], self.dir, "browse-ja") as t:
            self.browse_to_the_wrong_entry(t)
            t.send("j")
            t.wait_for(lambda s: f"1679/{self.COUNT} G.NDX" in s.split("\n")[24], "on 1679")
            t.send("Down")  # N00002 follows in the rebuilt index
            t.wait_for(lambda s: f"358/{self.COUNT} G.NDX" in s.split("\n")[24], "on 358")
            for _ in range(3):
                t.send("PageDown")
            t.wait_for(lambda s: f"/{self.COUNT} G.NDX" in s.split("\n")[24], "still in order")
            self.assertEqual(t.leave_viewer(), 0)
        check_index(self, self.dir / "G.NDX", self.table, name_key)

    def test_a_page_down_onto_the_wrong_entry_shows_the_rows_in_record_order(self):
        # PgDn steps 18 records on, to record 222: the grid's rows are read around it.
        with TmuxSession([BINARY, "--index", "G.NDX", "gross.dbf"], self.dir, "browse-pgdn") as t:
            t.wait_text("N00000")
            t.send("PageDown")
            t.wait_text("Index G.NDX " + QUESTION)
            t.send("n")
            t.wait_for(lambda s: s.split("\n")[24].split("│")[3].strip() == f"222/{self.COUNT}",
                       "on 222 in record order")
            rows = t.lines()
            self.assertIn("   222│N00018X", rows[4])
            self.assertIn("   223│", rows[5])
            self.assertIn("   224│", rows[6])
            self.assertEqual(t.leave_viewer(), 0)

    def test_nein_goes_on_in_record_order_on_the_record(self):
        before = (self.dir / "G.NDX").read_bytes()
        with TmuxSession([BINARY, "--index", "G.NDX", "gross.dbf"], self.dir, "browse-nein") as t:
            self.browse_to_the_wrong_entry(t)
            t.send("n")
            t.wait_for(lambda s: s.split("\n")[24].split("│")[3].strip() == f"1679/{self.COUNT}",
                       "on 1679 in record order")
            t.send("Down")
            t.wait_for(lambda s: f"1680/{self.COUNT}" in s.split("\n")[24], "record 1680 next")
            for _ in range(5):
                t.send("PageDown")
            t.wait_for(lambda s: f"/{self.COUNT}" in s.split("\n")[24], "still browsing")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual((self.dir / "G.NDX").read_bytes(), before)


if __name__ == "__main__":
    unittest.main()
