"""What the user reads from the real build/zemlak, under tmux and on the command line: the
status line names the table as the file system has it (UTF-8 decoded, cut to its room),
F1 lists every key of the grid, and --copy-to makes its output with the permissions a
new file gets (0666 less the umask; a file it replaces keeps its own) and refuses to
copy a table onto itself, in any spelling. The tables come from python3-dbf; copies are
read back with dbfread and the originals compared byte by byte."""

import os
import pathlib
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

import dbf
import dbfread

from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
NAME = "Müller_Überweisungen.dbf"


def write_table(path):
    table = dbf.Table(str(path), "NAME C(20); NOTIZ M", dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for i in range(1, 4):
        table.append((f"Posten {i}", f"Notiz {i}"))
    table.close()


class TextsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_texts_"))
        self.path = self.dir / NAME
        write_table(self.path)
        self.memo = next(p for p in self.dir.iterdir() if p.suffix.lower() == ".dbt")
        self.pristine = (self.path.read_bytes(), self.memo.read_bytes())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def unchanged(self):
        self.assertEqual((self.path.read_bytes(), self.memo.read_bytes()), self.pristine)

    def test_the_status_line_names_the_table_as_the_file_system_has_it(self):
        with TmuxSession([BINARY, NAME], self.dir, "name") as t:
            t.wait_text("Posten 1")
            bottom = t.lines()[24]
            self.assertEqual(bottom[21:42], "│ " + NAME[:18] + "│")
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_f1_lists_every_key_of_the_grid(self):
        keys = ["F1", "F3", "F4", "F6", "F9", "F10", "Esc", "Enter", "Ctrl-Y", "PgUp", "PgDn",
                "Ctrl-PgUp", "Ctrl-PgDn", "Ctrl-Home", "Ctrl-End", "←→↑↓", "Zeichen"]
        with TmuxSession([BINARY, NAME], self.dir, "help") as t:
            t.wait_text("Posten 1")
            t.send("F1")
            t.wait_text(" Hilfe ")
            screen = t.screen()
            self.assertIn("Enter  - Nächstes Feld", screen)
            for key in keys:
                with self.subTest(key=key):
                    self.assertRegex(screen, rf"\s{re.escape(key.strip())} +- ")
            t.send("x")
            t.wait_for(lambda s: " Hilfe " not in s, "the help gone")
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def copy(self, *args, umask=0o022):
        return subprocess.run([BINARY, "--copy-to", *args], cwd=self.dir, capture_output=True,
                              text=True, timeout=30, preexec_fn=lambda: os.umask(umask))

    def test_copy_to_gives_its_output_the_permissions_of_a_new_file(self):
        for umask, mode in ((0o022, 0o644), (0o002, 0o664), (0o077, 0o600)):
            with self.subTest(umask=oct(umask)):
                run = self.copy(f"kopie{umask}.dbf", NAME, umask=umask)
                self.assertEqual(run.returncode, 0, run.stderr)
                for name in (f"kopie{umask}.dbf", f"kopie{umask}.dbt"):
                    self.assertEqual(stat.S_IMODE((self.dir / name).stat().st_mode), mode, name)
                self.assertEqual([r["NAME"] for r in dbfread.DBF(str(self.dir / f"kopie{umask}.dbf"))],
                                 ["Posten 1", "Posten 2", "Posten 3"])
        # A file it replaces keeps its own permissions, as with cp.
        (self.dir / "kopie18.dbf").chmod(0o640)
        run = self.copy("kopie18.dbf", NAME)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(stat.S_IMODE((self.dir / "kopie18.dbf").stat().st_mode), 0o640)
        self.unchanged()

    def test_copy_to_refuses_to_copy_a_table_onto_itself(self):
        os.symlink(NAME, self.dir / "verweis.dbf")
        os.symlink(self.memo.name, self.dir / "verweis.dbt")
        os.link(self.path, self.dir / "zweitname.dbf")
        os.mkdir(self.dir / "unter")
        spellings = [
            (NAME, NAME, []), ("./" + NAME, NAME, []), ("unter/../" + NAME, NAME, []),
            ("verweis.dbf", NAME, []), ("zweitname.dbf", NAME, []), (NAME, "verweis.dbf", []),
            (str(self.path), NAME, []), (self.memo.name, NAME, ["--sdf"]),
            ("verweis.dbt", NAME, ["--delimited"]),
        ]
        for out, table, form in spellings:
            with self.subTest(out=out, table=table, form=form):
                run = self.copy(out, *form, table)
                self.assertNotEqual(run.returncode, 0)
                self.assertIn("the copy would replace the table itself", run.stderr)
                self.unchanged()
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         sorted([NAME, self.memo.name, "verweis.dbf", "verweis.dbt", "zweitname.dbf",
                                 "unter"]))


if __name__ == "__main__":
    unittest.main()
