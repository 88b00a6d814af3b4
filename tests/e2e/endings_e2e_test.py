"""The real build/zemlak under tmux, ended from outside: every end signal writes the
confirmed cell edit (read back with dbfread), puts the terminal back into its normal
modes and keeps the final screen; a write past the file-size limit ends with error
3001, its banner and a failure status instead of a killed, raw terminal. The command
line's PACK under the same limit fails, reports it, and leaves the table as it was and
no temporary file behind."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

sys.path.insert(0, os.path.dirname(__file__))
from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
RECORDS = 40
# The work files of a PACK of kunden.dbf.
TEMPORARIES = (".kunden.dbf.zemlak-pack", ".kunden.dbf.zemlak-pack-memo",
               ".kunden.dbf.zemlak-pack-journal")

# After the program: the exit status, then whether the terminal is canonical again
# ("icanon" when restored, "-icanon" when left raw).
AFTER = 's=$?; echo "[modes $(stty -a | tr " " "\\n" | grep -x -- "-\\{0,1\\}icanon")]"; exit $s'


class EndingsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_endings_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NAME C(20); ORT C(15)", dbf_type="db3",
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, RECORDS + 1):
            table.append((f"Kunde {i}", "Köln"))
        table.close()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, name, limit_blocks=None):
        limit = f"ulimit -f {limit_blocks}; " if limit_blocks else ""
        script = f"{limit}{BINARY} kunden.dbf; {AFTER}"
        return TmuxSession(["sh", "-c", script], self.dir, name)

    @staticmethod
    def viewer_pid(t):
        """The viewer: the child of the shell that runs it and then reads the modes."""
        shell = t.program_pid()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            return int(f.read().split()[0])

    def edit_second_record(self, t):
        t.wait_text("Kunde 1 ")
        t.send("Down", "C-Right", "C-y")
        t.send_text("Bonn")
        t.send("Enter")
        t.wait_for(lambda s: s.split("\n")[5][22:37] == "Bonn           ", "the new value")

    def test_end_signals_write_the_edit_and_restore_the_terminal(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1,
                       signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU, signal.SIGPWR):
            with self.subTest(signal=number.name), \
                    self.start(f"sig{int(number)}") as t:
                self.edit_second_record(t)
                os.kill(self.viewer_pid(t), number)
                self.assertEqual(t.exit_status(), 0)
                screen = t.wait_text("[modes ")
                self.assertIn("[modes icanon]", screen)
                self.assertIn("Bonn", screen)  # the final screen stays visible
                records = list(dbfread.DBF(str(self.path), encoding="cp437"))
                self.assertEqual(records[1]["ORT"], "Bonn")
                self.assertEqual(len(records), RECORDS)

    def test_a_write_past_the_size_limit_ends_with_3001_and_a_usable_terminal(self):
        before = self.path.read_bytes()
        # 512-byte blocks: the limit lies inside the table, before its last record.
        with self.start("fsize", limit_blocks=len(before) // 512 - 1) as t:
            t.wait_text("Kunde 1 ")
            t.send("C-PageDown", "C-y")
            t.send_text("Ende")
            # The confirmed edit is written at once, so the write fails right after Enter.
            t.send("Enter")
            self.assertNotEqual(t.exit_status(), 0)
            screen = t.wait_text("[modes ")
            self.assertIn("Qyb Laufzeitfehler! Fehlercode ist 3001", screen)
            self.assertIn("Programm beendet.", screen)
            self.assertIn("[modes icanon]", screen)
        self.assertEqual(len(self.path.read_bytes()), len(before))

    def test_pack_past_the_size_limit_fails_and_leaves_the_table(self):
        table = dbf.Table(str(self.path))
        table.open(dbf.READ_WRITE)
        dbf.delete(table[0])
        table.close()
        before = self.path.read_bytes()
        limit = len(before) // 512 - 1
        run = subprocess.run(["sh", "-c", f'ulimit -f {limit}; exec "$0" --pack kunden.dbf',
                              BINARY], cwd=self.dir, capture_output=True, text=True, timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn("runtime error 3001", run.stderr)
        self.assertEqual(self.path.read_bytes(), before)
        for name in TEMPORARIES:
            self.assertFalse((self.dir / name).exists(), name)


class InterruptedPackTest(unittest.TestCase):
    """A PACK killed right after it committed its swap: the packed copies wait under
    their temporary names beside the journal. The next open, in the viewer or on the
    command line, completes the swap before anything reads the table, and says so."""

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_interrupted_"))
        table = dbf.Table(str(self.dir / "kunden.dbf"), "NAME C(20); NOTIZ M", dbf_type="db3",
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, 6):
            table.append((f"Kunde {i}", f"Notiz {i}\r\nzweite Zeile"))
        dbf.delete(table[1])
        table.close()
        packed = self.dir / "neu"
        packed.mkdir()
        for name in ("kunden.dbf", "kunden.dbt"):
            shutil.copy(self.dir / name, packed / name)
        subprocess.run([BINARY, "--pack", "neu/kunden.dbf"], cwd=self.dir, check=True)
        sizes = [(packed / n).stat().st_size for n in ("kunden.dbf", "kunden.dbt")]
        copy, memo_copy, journal = (self.dir / name for name in TEMPORARIES)
        (packed / "kunden.dbf").rename(copy)
        (packed / "kunden.dbt").rename(memo_copy)
        journal.write_text("")
        ids = [f"{p.stat().st_dev} {p.stat().st_ino}\n" for p in (journal, copy, memo_copy)]
        journal.write_text("ZEMLAK PACK 2\nkunden.dbf\nkunden.dbt\n" + "".join(ids) +
                           f"{sizes[0]} {sizes[1]}\nEND\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def assertPacked(self):
        records = list(dbfread.DBF(str(self.dir / "kunden.dbf"), encoding="cp437"))
        self.assertEqual([r["NAME"] for r in records], ["Kunde 1", "Kunde 3", "Kunde 4", "Kunde 5"])
        self.assertEqual(records[1]["NOTIZ"], "Notiz 3\r\nzweite Zeile")
        for name in TEMPORARIES:
            self.assertFalse((self.dir / name).exists(), name)

    def test_the_command_line_completes_it_with_one_line(self):
        run = subprocess.run([BINARY, "--structure", "kunden.dbf"], cwd=self.dir,
                             capture_output=True, text=True, timeout=30)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stderr, "zemlak: kunden.dbf: an interrupted PACK was completed\n")
        self.assertIn("Records:     4", run.stdout)
        self.assertPacked()

    def test_the_viewer_completes_it_and_shows_it_in_a_box(self):
        with TmuxSession([BINARY, "kunden.dbf"], self.dir, "interrupted") as t:
            t.wait_text("Unterbrochenes Packen von kunden.dbf wurde abgeschlossen.")
            t.send("Enter")
            t.wait_text("Kunde 3 ")
            self.assertNotIn("Unterbrochenes", t.screen())
            t.send("Escape")
            t.wait_text("ZEMLAK - Anzeigen")
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
        self.assertPacked()


if __name__ == "__main__":
    unittest.main()
