"""Index files under the names users give them, with the real build/zemlak on a table
python3-dbf wrote: long, lower-case and UTF-8 names, one in a subfolder, one named in
another letter case than on disk, through --create-index, --check, --reindex, --pack
--index and the viewer under tmux (--index, also with --codepage and on a table that may
only be read). A missing index is reported as missing, a failed --create-index leaves
no file behind, and --check ends with one result line. Every index the tests leave is
read back with the independent reader (ndx_reader.py)."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import dbf

from index_files import (NAMES, check_index, name_key, number_key, records, run,
                         write_customers)  # noqa: E402
from tmux_harness import PICKER_TITLE as TITLE, TmuxSession, as_reader  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
# As created, and as named by the commands afterwards (another letter case, no extension).
LONG = "kunden_name.ndx"
UTF8 = "unter ordner/Müller_Überweisungen"
UTF8_FILE = "unter ordner/Müller_Überweisungen.NDX"
UTF8_ASKED = "unter ordner/müller_Überweisungen.ndx"
OTHER_CASE = "KNAME.NDX"
OTHER_CASE_ASKED = "kname"


class IndexNamesTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_names_"))
        self.dir.chmod(0o755)
        self.table = self.dir / "kunden.dbf"
        write_customers(self.table)
        (self.dir / "unter ordner").mkdir()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def zemlak(self, *args, status=0):
        return run(BINARY, self.dir, *args, status=status, test=self)

    def create_all(self):
        self.zemlak("--create-index", LONG, "--key", "UPPER(NAME)", "kunden.dbf")
        self.zemlak("--create-index", UTF8, "--key", "UPPER(NAME)", "kunden.dbf")
        self.zemlak("--create-index", OTHER_CASE, "--key", "STR(NR,6)", "kunden.dbf")

    def check_all(self):
        by_name = check_index(self, self.dir / LONG, self.table, name_key)
        self.assertEqual(check_index(self, self.dir / UTF8_FILE, self.table, name_key), by_name)
        check_index(self, self.dir / OTHER_CASE, self.table, number_key)
        return by_name

    def test_any_name_through_every_command(self):
        self.create_all()
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         [OTHER_CASE, "kunden.dbf", LONG, "unter ordner"])
        self.assertEqual([p.name for p in (self.dir / "unter ordner").iterdir()],
                         ["Müller_Überweisungen.NDX"])
        self.check_all()
        asked = (LONG, UTF8_ASKED, OTHER_CASE_ASKED)
        self.assertEqual(self.zemlak("--check", "kunden.dbf", *asked).stdout,
                         f"no problems found in kunden.dbf, {', '.join(asked)}\n")
        # The viewer keeps all three up to date; the first one controls the grid.
        with TmuxSession([BINARY, "--index", ",".join(asked), "kunden.dbf"], self.dir,
                         "names") as t:
            t.wait_text("Abel")
            self.assertIn("Abel", t.lines()[4])
            self.assertIn("Ärger", t.lines()[5])
            self.assertIn(f"6/{len(NAMES)} {LONG}", t.lines()[24])
            t.send("C-Right", "C-y")
            t.send_text("Zyx")
            t.send("Enter")
            t.wait_text("Zyx")
            t.send("C-PageUp")
            t.wait_for(lambda s: "Ärger" in s.split("\n")[4], "Ärger first now")
            self.assertEqual(t.leave_viewer(), 0)
        by_name = self.check_all()
        self.assertEqual(records(self.table)[by_name[-1] - 1]["NAME"], "Zyx")
        # PACK rebuilds the named ones; the rebuild finds each as named.
        table = dbf.Table(str(self.table))
        table.open(dbf.READ_WRITE)
        dbf.delete(table[3])
        table.close()
        packed = self.zemlak("--pack", "kunden.dbf", "--index", ",".join(asked))
        self.assertEqual(packed.stderr, "")
        self.assertEqual(len(records(self.table)), len(NAMES) - 1)
        self.check_all()
        self.zemlak("--reindex", "kunden.dbf", *asked)
        self.check_all()
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         [OTHER_CASE, "kunden.dbf", LONG, "unter ordner"])

    def test_a_missing_index_is_missing_and_another_letter_case_is_found(self):
        self.zemlak("--create-index", OTHER_CASE, "--key", "STR(NR,6)", "kunden.dbf")
        run_ = self.zemlak("--check", "kunden.dbf", "fehlt.ndx", status=1)
        self.assertEqual(run_.stdout, "indexes: 1 problem\n  fehlt.ndx: not found\n")
        self.assertEqual(self.zemlak("--reindex", "kunden.dbf", "fehlt", status=1).stderr,
                         "zemlak: fehlt: not found\n")
        with TmuxSession([BINARY, "--index", "fehlt.ndx,kname.ndx", "kunden.dbf"], self.dir,
                         "missing") as t:
            t.wait_text("Index fehlt.ndx nicht gefunden.")
            self.assertNotIn("unbrauchbar", t.screen())
            t.send("x")
            t.wait_for(lambda s: "nicht gefunden" not in s, "the message gone")
            # kname.ndx is KNAME.NDX: it controls the grid, in NR order.
            self.assertIn(f"1/{len(NAMES)} KNAME.NDX", t.lines()[24])
            t.send("C-PageDown")
            t.wait_for(lambda s: f"{len(NAMES)}/{len(NAMES)}" in s.split("\n")[24], "the last")
            self.assertEqual(t.leave_viewer(), 0)
        check_index(self, self.dir / OTHER_CASE, self.table, number_key)

    def test_a_failed_create_index_leaves_no_file(self):
        # A table big enough that its index outgrows the file size limit.
        write_customers(self.table, [f"Kunde {i:05d}" for i in range(4000)])
        before = sorted(p.name for p in self.dir.iterdir())
        for _ in range(2):  # and the next try is not blocked by what the first left
            failed = subprocess.run(
                ["sh", "-c", 'ulimit -f 40; exec "$0" --create-index neu.ndx --key NAME kunden.dbf',
                 BINARY], cwd=self.dir, capture_output=True, text=True, timeout=60)
            self.assertNotEqual(failed.returncode, 0)
            self.assertIn("runtime error 3001", failed.stderr)
            self.assertEqual(sorted(p.name for p in self.dir.iterdir()), before)
        self.zemlak("--create-index", "neu.ndx", "--key", "UPPER(NAME)", "kunden.dbf")
        check_index(self, self.dir / "neu.ndx", self.table, name_key)

    def test_check_ends_with_one_result_line(self):
        self.zemlak("--create-index", "NAME.NDX", "--key", "UPPER(NAME)", "kunden.dbf")
        clean = self.zemlak("--check", "kunden.dbf", "NAME.NDX")
        self.assertEqual(clean.stdout, "no problems found in kunden.dbf, NAME.NDX\n")
        self.assertEqual(self.zemlak("--check", "kunden").stdout, "no problems found in kunden\n")
        table = dbf.Table(str(self.table))
        table.open(dbf.READ_WRITE)
        with table[0] as record:
            record.name = "Verändert"
        table.close()
        found = self.zemlak("--check", "kunden.dbf", "NAME.NDX", status=1)
        self.assertEqual(found.stderr, "zemlak: kunden.dbf: 2 problems\n")
        # The kind's heading and its two lines.
        self.assertEqual(found.stdout.splitlines()[0], "indexes: 2 problems")
        self.assertEqual(len(found.stdout.splitlines()), 3)

    def test_index_takes_codepage(self):
        # Texts in code page 1252 in a table whose header names no code page.
        table = self.dir / "w1252.dbf"
        write_customers(table, ["Müller", "Öztürk", "Abel"], codepage="cp1252")
        data = bytearray(table.read_bytes())
        data[29] = 0
        table.write_bytes(bytes(data))
        self.zemlak("--create-index", "w_name.ndx", "--key", "NAME", "w1252.dbf")
        with TmuxSession([BINARY, "--codepage", "1252", "--index", "w_name.ndx", "w1252.dbf"],
                         self.dir, "codepage") as t:
            t.wait_text("Abel")
            t.wait_text("Müller")
            t.wait_text("Öztürk")
            self.assertIn("w_name.ndx", t.lines()[24])
            self.assertEqual(t.leave_viewer(), 0)
        # The keys are the table's own bytes (code page 1252).
        check_index(self, self.dir / "w_name.ndx", table,
                    lambda r: (r["NAME"] or "").ljust(20).encode("cp437"), ordered=None)

    def test_the_indexes_of_a_table_that_may_only_be_read_are_only_read(self):
        self.zemlak("--create-index", "NAME.NDX", "--key", "UPPER(NAME)", "kunden.dbf")
        self.zemlak("--create-index", "NR.NDX", "--key", "STR(NR,6)", "kunden.dbf")
        files = [self.table, self.dir / "NAME.NDX", self.dir / "NR.NDX"]
        for path in files:
            path.chmod(0o444)
        before = [p.read_bytes() for p in files]
        with TmuxSession(as_reader(BINARY, "--index", "NAME.NDX,NR.NDX", "kunden.dbf"),
                         self.dir, "readonly") as t:
            t.wait_text("Abel")
            self.assertIn("Abel", t.lines()[4])
            t.send_text("x")
            t.wait_text("Datei ist schreibgeschützt")
            t.send("Escape")
            t.wait_text(TITLE)
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
        self.assertEqual([p.read_bytes() for p in files], before)


if __name__ == "__main__":
    unittest.main()
