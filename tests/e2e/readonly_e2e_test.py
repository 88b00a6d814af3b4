"""A table the user may only read (chmod 444, opened by a user who is not root): the real
build/zemlak under tmux browses it and refuses a typed change, F3 and F4 with the bell
and "Datei ist schreibgeschützt"; the command line copies it and refuses to pack it;
the file never changes. Run as root, the program runs as the user nobody (setpriv)."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import dbfread

from dbf_files import write_table  # noqa: E402
from tmux_harness import TmuxSession, as_reader  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
FIELDS = [("NAME", "C", 20, 0), ("ORT", "C", 15, 0)]
NOBODY = 65534


class ReadOnlyTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_ro_"))
        self.dir.chmod(0o755)
        self.table = self.dir / "kunden.dbf"
        write_table(self.table, FIELDS, [("Müller GmbH", "Köln"), ("Beck", "Ulm")])
        self.table.chmod(0o444)
        self.before = self.table.read_bytes()
        self.out = self.dir / "out"
        self.out.mkdir()
        if os.geteuid() == 0:
            os.chown(self.out, NOBODY, NOBODY)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_cli(self, *args):
        return subprocess.run(as_reader(BINARY, *args), cwd=self.dir, capture_output=True,
                              text=True)

    def test_the_grid_browses_and_refuses_a_change_with_a_message(self):
        with TmuxSession(as_reader(BINARY, "kunden.dbf"), self.dir, "readonly") as t:
            t.wait_text("Müller GmbH")
            t.send("Down")
            t.send_text("x")
            t.wait_text("Datei ist schreibgeschützt")
            lines = t.lines()
            self.assertEqual(lines[24].rstrip(), "Datei ist schreibgeschützt")
            self.assertEqual(lines[5][1:21], "Beck".ljust(20))
            t.send("Up")  # the next key takes the message away and moves as usual
            t.wait_for(lambda s: "schreibgeschützt" not in s, "the message gone")
            t.send_text("y")
            t.wait_text("Datei ist schreibgeschützt")
            self.assertEqual(t.lines()[4][1:21], "Müller GmbH".ljust(20))
            for command in ("F3", "F4"):  # append and delete are refused before asking
                t.send("Home")
                t.wait_for(lambda s: "schreibgeschützt" not in s, "the message gone")
                t.send(command)
                t.wait_text("Datei ist schreibgeschützt")
                self.assertNotIn("Ja", t.screen())
            t.send("Escape")
            t.wait_text("ZEMLAK - Anzeigen")
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
        self.assertEqual(self.table.read_bytes(), self.before)

    def test_f6_shows_the_memo_of_a_table_that_may_only_be_read(self):
        import dbf
        memo_table = self.dir / "notizen.dbf"
        table = dbf.Table(str(memo_table), "NAME C(10); NOTIZ M", codepage="cp437")
        table.open(dbf.READ_WRITE)
        table.append(("Beck", "Rückruf am Montag"))
        table.close()
        memo = self.dir / "notizen.dbt"
        before = (memo_table.read_bytes(), memo.read_bytes())
        memo_table.chmod(0o444)
        memo.chmod(0o444)
        with TmuxSession(as_reader(BINARY, "notizen.dbf"), self.dir, "readonly-memo") as t:
            t.wait_text("Beck")
            t.send("F6")
            t.wait_text("Rückruf am Montag")
            t.send_text("x")  # view only: typing changes nothing
            t.send("Escape")
            t.wait_for(lambda s: "Rückruf" not in s, "the editor closed")
            t.send("Escape")
            t.wait_text("ZEMLAK - Anzeigen")
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
        self.assertEqual((memo_table.read_bytes(), memo.read_bytes()), before)

    def test_the_command_line_reads_and_copies_but_does_not_pack(self):
        structure = self.run_cli("--structure", "kunden.dbf")
        self.assertEqual(structure.returncode, 0, structure.stderr)
        self.assertIn("Records:     2", structure.stdout)
        copy = self.run_cli("--copy-to", "out/kopie.dbf", "kunden.dbf")
        self.assertEqual(copy.returncode, 0, copy.stderr)
        self.assertEqual([r["NAME"] for r in dbfread.DBF(str(self.out / "kopie.dbf"),
                                                          encoding="cp437")],
                         ["Müller GmbH", "Beck"])
        pack = self.run_cli("--pack", "kunden.dbf")
        self.assertNotEqual(pack.returncode, 0)
        self.assertIn("zemlak: kunden.dbf: runtime error 3004: the table may only be read",
                      pack.stderr)
        self.assertEqual(self.table.read_bytes(), self.before)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()), ["kunden.dbf", "out"])


if __name__ == "__main__":
    unittest.main()
