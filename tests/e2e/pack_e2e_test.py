"""F4 and PACK of the real build/zemlak, under tmux and on the command line, on tables
python3-dbf wrote and marked: the grid marks the records another program marked deleted,
F4's question counts them and starts on "Nein", a terminal too small for it gets the
bell instead, and afterwards the grid stands on the record that followed. PACK's work
files are its table's own: a user's files of the names older versions used stay as
they are, packs of two tables in one folder never meet, and what a killed pack left is
hidden from the picker and removed by the next open. Files are compared byte by byte
with pristine copies and read back with dbfread; strace holds a pack at a flush of its
choosing."""

import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import dbf
import dbfread

from tmux_harness import PICKER_TITLE, TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
COUNT = 10
MARKED = (2, 5, 8)  # marked deleted by python3-dbf
WORK_FILES = (".kunden.dbf.zemlak-pack", ".kunden.dbf.zemlak-pack-memo",
              ".kunden.dbf.zemlak-pack-journal")
OLD_WORK_NAMES = ("@COPY@.DBF", "@COPY@.DBT", "@COPY@.JNL")


def write_customers(path, marked=MARKED):
    table = dbf.Table(str(path), "NAME C(20); NOTIZ M", dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for i in range(1, COUNT + 1):
        table.append((f"Kunde {i}", f"Notiz {i}\r\nzweite Zeile"))
    for i in marked:
        dbf.delete(table[i - 1])
    table.close()


class PackTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_pack_"))
        self.path = self.dir / "kunden.dbf"
        write_customers(self.path)
        self.memo = next(p for p in self.dir.iterdir() if p.suffix.lower() == ".dbt")
        self.pristine = (self.path.read_bytes(), self.memo.read_bytes())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, *argv, name=None):
        return TmuxSession([BINARY, *argv], self.dir, name or self.id().split(".")[-1])

    def unchanged(self):
        self.assertEqual((self.path.read_bytes(), self.memo.read_bytes()), self.pristine)

    def rows(self):
        return [(r["NAME"], r["NOTIZ"])
                for r in dbfread.DBF(str(self.path), encoding="cp437")]

    def kept(self, *gone):
        return [(f"Kunde {i}", f"Notiz {i}\r\nzweite Zeile")
                for i in range(1, COUNT + 1) if i not in MARKED + gone]

    def files(self):
        return sorted(p.name for p in self.dir.iterdir())

    def test_marked_records_show_and_f4_counts_what_the_pack_removes(self):
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            lines = t.lines()
            self.assertEqual([lines[3 + i][0] for i in range(1, 10)],
                             ["*" if i in MARKED else "│" for i in range(1, 10)])
            t.send("Down")
            t.wait_status("2/10 gelöscht")
            t.send("Down", "Down")
            t.wait_status("4/10")
            t.send("F4")
            t.wait_text("Datensatz und 3 weitere gelöschte Sätze wirklich entfernen ?")
            t.send("Enter")  # the question starts on Nein
            t.wait_for(lambda s: "entfernen ?" not in s, "the question gone")
            t.wait_status("4/10")
            self.unchanged()
            t.send("F4")
            t.wait_text("wirklich entfernen ?")
            t.send("j")
            # Record 6 followed; of the records before it 2, 4 and 5 are gone.
            t.wait_status("3/6")
            self.assertEqual(t.lines()[3 + 3][1:8], "Kunde 6")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.rows(), self.kept(4))
        self.assertEqual(self.files(), ["kunden.dbf", self.memo.name])

    def test_f4_starts_on_nein_whatever_was_answered_before(self):
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send("F3")
            t.wait_text("Neuen Datensatz anfügen ?")
            t.send("j")
            t.wait_status("11/11")
            t.send("F4")
            t.wait_text("wirklich entfernen ?")
            t.send("Enter")
            t.wait_for(lambda s: "entfernen ?" not in s, "the question gone")
            t.wait_status("11/11")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(len(list(dbfread.DBF(str(self.path), encoding="cp437"))), COUNT - 3 + 1)

    def test_f4_on_a_terminal_too_small_for_its_question_asks_nothing(self):
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.resize(60, 24)
            t.send("F4")
            t.send("F10")
            t.wait_text("Letzter Satz")  # a question would have kept F10 from its menu
            self.assertNotIn("entfernen", t.screen())
            self.assertNotIn("löschen ?", t.screen())
            t.send("Escape")
            t.resize(80, 25)
            self.assertEqual(t.leave_viewer(), 0)
        self.unchanged()

    def test_f4_leaves_the_users_files_of_the_old_work_names_alone(self):
        for name in OLD_WORK_NAMES:
            (self.dir / name).write_bytes(b"Meine Daten " + name.encode())
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send("F4")
            t.wait_text("wirklich entfernen ?")
            t.send("j")
            t.wait_status("1/6")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.rows(), self.kept(1))
        for name in OLD_WORK_NAMES:
            self.assertEqual((self.dir / name).read_bytes(), b"Meine Daten " + name.encode())
        self.assertEqual(self.files(), sorted(["kunden.dbf", self.memo.name, *OLD_WORK_NAMES]))

    def held_pack(self, table, flush):
        """`zemlak --pack table`, held by strace for 3 s at its `flush`-th fsync; returns
        the strace process and the pid of zemlak under it, once it is held there."""
        env = dict(os.environ)
        # LeakSanitizer cannot work under ptrace; leaks are checked by the unit tests.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        tracer = subprocess.Popen(
            ["strace", "-o", "/dev/null", "-e", f"inject=fsync:delay_enter=3000000:when={flush}",
             BINARY, "--pack", table], cwd=self.dir, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, text=True, env=env)
        deadline = time.monotonic() + 10
        pid = None
        while time.monotonic() < deadline:
            try:
                with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                pid = int(children[0])
                if any(name.startswith(f".{table}.zemlak-pack") or name in OLD_WORK_NAMES
                       for name in os.listdir(self.dir)):
                    break
            time.sleep(0.01)
        time.sleep(0.2)  # at the held flush by now
        return tracer, pid

    def test_packs_of_two_tables_in_one_folder_never_meet(self):
        other = self.dir / "lieferanten.dbf"
        write_customers(other, marked=(1, 10))
        tracer, _ = self.held_pack("kunden.dbf", 1)
        second = subprocess.run([BINARY, "--pack", "lieferanten.dbf"], cwd=self.dir,
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(second.returncode, 0, second.stderr)
        self.assertEqual(second.stderr, "")
        _, err = tracer.communicate(timeout=30)
        self.assertEqual(tracer.returncode, 0, err)
        self.assertEqual(self.rows(), self.kept())
        self.assertEqual([r["NAME"] for r in dbfread.DBF(str(other), encoding="cp437")],
                         [f"Kunde {i}" for i in range(2, 10)])
        self.assertEqual([p for p in self.files() if p.startswith(".") or "@" in p], [])

    def test_what_a_killed_pack_left_is_hidden_and_removed_by_the_next_open(self):
        # Held at the flush of its complete copy, then killed.
        tracer, pid = self.held_pack("kunden.dbf", 2)
        os.kill(pid, signal.SIGKILL)
        tracer.communicate(timeout=30)
        left = [p for p in self.files() if p not in ("kunden.dbf", self.memo.name)]
        self.assertTrue(left)
        self.assertTrue(all(p.startswith(".") for p in left), left)
        self.unchanged()
        with self.start(name="picker") as t:
            t.wait_text(PICKER_TITLE)
            t.wait_text("kunden.dbf")
            self.assertEqual([p for p in left if p in t.screen()], [])
            t.send("Escape")
            self.assertEqual(t.exit_status(), 0)
        self.assertTrue(all((self.dir / p).exists() for p in left))
        with self.start("kunden.dbf") as t:
            t.wait_text("Unterbrochenes Packen von kunden.dbf wurde rückgängig gemacht.")
            t.send("Enter")
            t.wait_text("Kunde 1 ")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.files(), ["kunden.dbf", self.memo.name])
        self.unchanged()


if __name__ == "__main__":
    unittest.main()
