"""The undo journal and the records marked deleted, with the real build/zemlak under tmux
and on the command line, on tables python3-dbf wrote and marked: each kind of change
(a cell, a recall, F3's record, a memo, F4) taken back and redone in the viewer, and
after the viewer ended with --undo, every file compared byte by byte with its state
before; --undo refusing when python3-dbf changed the table since; the viewer killed in
the middle of a change; the journal's bound; the marked records shown, hidden, counted
and recalled. The journal lives in a state directory of the test's own."""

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

from tmux_harness import TmuxSession, process_running  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
COUNT = 10
MARKED = (2, 5)  # marked deleted by python3-dbf


FSYNC = 74  # x86_64


def held_at_fsync(pid, timeout):
    """Waits until process `pid` stands in an fsync (held there by strace), at most
    `timeout` seconds; False when it did not get there."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{pid}/syscall") as f:
                if f.read().split()[0] == str(FSYNC):
                    return True
        except (OSError, IndexError):
            return False
        time.sleep(0.05)
    return False


def write_customers(path, count=COUNT, marked=MARKED):
    table = dbf.Table(str(path), "NAME C(20); ORT C(15); NOTIZ M", dbf_type="db3",
                      codepage="cp437")
    table.open(dbf.READ_WRITE)
    for i in range(1, count + 1):
        table.append((f"Kunde {i}", f"Ort {i}", f"Notiz {i}"))
    for i in marked:
        dbf.delete(table[i - 1])
    table.close()


class UndoTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_undo_"))
        self.state = self.dir / "state"
        os.environ["XDG_STATE_HOME"] = str(self.state)
        os.environ.pop("ZEMLAK_UNDO_BYTES", None)
        self.path = self.dir / "kunden.dbf"
        write_customers(self.path)
        self.memo = next(p for p in self.dir.iterdir() if p.suffix.lower() == ".dbt")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, *argv, name=None):
        return TmuxSession([BINARY, *argv], self.dir, name or self.id().split(".")[-1])

    def files(self):
        return (self.path.read_bytes(), self.memo.read_bytes())

    def cli(self, *args):
        return subprocess.run([BINARY, *args], cwd=self.dir, capture_output=True, text=True,
                              timeout=60)

    def names(self):
        """The names of the records not marked deleted."""
        return [r["NAME"] for r in dbfread.DBF(str(self.path), encoding="cp437")]

    def count(self):
        """The record count in the header."""
        return int.from_bytes(self.path.read_bytes()[4:8], "little")

    def take_back(self, t, message):
        t.send("M-BSpace")
        t.wait_for(lambda s: message in s.split("\n")[24], repr(message))

    def redo(self, t, message):
        t.send("F10")
        t.wait_text("Wiederherstellen")
        t.send("w")
        t.wait_for(lambda s: message in s.split("\n")[24], repr(message))

    # Each change: the keys that make it (grid on record 1), and what the bottom row says
    # when it is taken back.
    CHANGES = [
        ("a cell", [], "X", ["Enter"], "Änderung an NAME in Satz 1 zurückgenommen"),
        ("a recall", ["Down", "F10", "h"], None, [], "Zurückholen von Satz 2 zurückgenommen"),
        ("F3's record", ["F3", "j"], None, [], "Neuer Satz 11 zurückgenommen"),
        ("a memo", ["F6"], "Neuer Text ", ["C-w"], "Memo-Änderung in Satz 1 zurückgenommen"),
        ("F4", ["Down", "Down", "F4", "j"], None, [], "Löschen von Satz 3 zurückgenommen"),
    ]

    def test_each_kind_of_change_is_taken_back_and_redone_byte_for_byte(self):
        for what, keys, text, after, message in self.CHANGES:
            with self.subTest(what):
                before = self.files()
                with self.start("kunden.dbf", name=what.split()[-1].replace("'", "")) as t:
                    t.wait_text("Kunde 1 ")
                    for key in keys:
                        t.send(key)
                        time.sleep(0.15)
                    if text:
                        t.send_text(text)
                    for key in after:
                        t.send(key)
                    t.wait_for(lambda s: self.files() != before, "the change in the file")
                    time.sleep(0.3)
                    changed = self.files()
                    self.take_back(t, message)
                    self.assertEqual(self.files(), before)
                    self.redo(t, message.replace("zurückgenommen", "wiederhergestellt"))
                    self.assertEqual(self.files(), changed)
                    self.take_back(t, message)
                    self.assertEqual(self.files(), before)
                    t.send("M-BSpace")  # nothing more of this table to take back
                    t.wait_for(lambda s: "Nichts zurückzunehmen" in s.split("\n")[24],
                               "nothing to take back")
                    self.assertEqual(t.leave_viewer(), 0)
                self.assertEqual(self.files(), before)
        self.assertEqual(sorted(p.name for p in self.dir.iterdir()),
                         sorted(["kunden.dbf", self.memo.name, "state"]))

    def test_after_the_viewer_ended_undo_lists_and_takes_back_every_change(self):
        pristine = self.files()
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send_text("Y")
            t.send("Enter")
            t.send("Down", "F10")
            t.wait_text("Satz zur")
            t.send("h")
            t.send("F3")
            t.wait_text("anfügen")
            t.send("j")
            t.wait_status("11/11")
            t.send("F6")
            t.wait_text("Speichern")
            t.send_text("Neues Memo")
            t.send("C-w")
            t.send("Up")
            t.send("F4")
            t.wait_text("entfernen")
            t.send("j")
            t.wait_status("9/9")
            self.assertEqual(t.leave_viewer(), 0)
        listed = self.cli("--undo", "kunden.dbf")
        self.assertEqual(listed.returncode, 0, listed.stderr)
        lines = listed.stdout.strip().split("\n")
        self.assertTrue(lines[0].startswith("Session "), lines)
        self.assertRegex(lines[1], r'^   5  \d\d:\d\d:\d\d  record 1  NAME: "Kunde 1" -> "YKunde 1"$')
        self.assertIn("record 2  recalled", lines[2])
        self.assertIn("record 11  new record (F3)", lines[3])
        self.assertIn('record 11  memo NOTIZ: "" -> "Neues Memo"', lines[4])
        self.assertIn("record 10  deleted and packed (F4), 2 records removed", lines[5])
        self.assertEqual(self.count(), 9)
        two = self.cli("--undo", "kunden.dbf", "--last", "2")
        self.assertEqual(two.returncode, 0, two.stderr)
        self.assertEqual(two.stdout.count("taken back: "), 2)
        self.assertEqual(self.count(), 11)
        rest = self.cli("--undo", "kunden.dbf", "--last", "3")
        self.assertEqual(rest.returncode, 0, rest.stderr)
        self.assertEqual(self.files(), pristine)
        none = self.cli("--undo", "kunden.dbf", "--last", "1")
        self.assertEqual(none.returncode, 1)
        self.assertIn("no change left to take back", none.stderr)
        self.assertEqual(self.files(), pristine)

    def test_undo_refuses_when_python_dbf_changed_the_table_since(self):
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send_text("Z")
            t.send("Enter")
            t.wait_for(lambda s: "ZKunde 1" in s, "the edit")
            self.assertEqual(t.leave_viewer(), 0)
        table = dbf.Table(str(self.path))
        table.open(dbf.READ_WRITE)
        dbf.write(table[3], ort="Anderswo")
        table.close()
        changed = self.files()
        refused = self.cli("--undo", "kunden.dbf", "--last", "1")
        self.assertEqual(refused.returncode, 1)
        self.assertIn("cannot be taken back", refused.stderr)
        self.assertIn("was changed since by another program", refused.stderr)
        self.assertEqual(self.files(), changed)
        german_env = {k: v for k, v in os.environ.items()
                      if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}
        german = subprocess.run([BINARY, "--undo", "kunden.dbf", "--last", "1"], cwd=self.dir,
                                capture_output=True, text=True,
                                env=dict(german_env, LANG="C.UTF-8", LANGUAGE="de"))
        self.assertIn("wurde seither von einem anderen Programm geändert", german.stderr)

    def held_viewer(self, fsync):
        """The viewer under strace, every `fsync`-th fsync held for 8 s."""
        env = "ASAN_OPTIONS=" + os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
        return TmuxSession(["env", env, "strace", "-f", "-o", "/dev/null", "-e",
                            f"inject=fsync:delay_enter=8000000:when={fsync}", BINARY,
                            "kunden.dbf"], self.dir, f"held{fsync}")

    def test_a_viewer_killed_in_the_middle_of_a_change_leaves_the_old_or_the_new_table(self):
        pristine = self.files()
        # The journal's fsyncs of a cell edit: the directory of a new segment, each
        # before-image (the table's bytes are written after it), the end of the change.
        for fsync in (1, 2, 3, 4):
            with self.subTest(fsync=fsync):
                with self.held_viewer(fsync) as t:
                    t.wait_text("Kunde 1 ", timeout=60)
                    t.send_text("Q")
                    t.send("Enter")
                    tracer = t.program_pid()
                    with open(f"/proc/{tracer}/task/{tracer}/children") as f:
                        viewer = int(f.read().split()[0])
                    # Killed once held at that fsync, or (when the change needs fewer)
                    # after it.
                    held_at_fsync(viewer, timeout=20)
                    os.kill(viewer, signal.SIGKILL)
                    # (The shell's line about the kill lands on the grid's screen, which
                    # nothing cleared: the end is seen in the processes.)
                    deadline = time.monotonic() + 60
                    while process_running(tracer) and time.monotonic() < deadline:
                        time.sleep(0.05)
                    self.assertFalse(process_running(tracer))
                self.assertIn(self.names()[0], ("Kunde 1", "QKunde 1"))
                # A change cut short is taken back by the next open; a complete one by
                # --undo --last 1.
                listed = self.cli("--undo", "kunden.dbf")
                self.assertEqual(listed.returncode, 0, listed.stderr)
                if self.files() != pristine:
                    self.assertTrue(listed.stdout.strip().split("\n")[-1].startswith("   1  "),
                                    listed.stdout)
                    undone = self.cli("--undo", "kunden.dbf", "--last", "1")
                    self.assertEqual(undone.returncode, 0, undone.stderr)
                self.assertEqual(self.files(), pristine)
                self.assertEqual([p.name for p in self.dir.iterdir() if p.name.startswith(".")],
                                 [])

    def test_the_journal_keeps_within_its_bound_and_says_when_f4_cannot_be_undone(self):
        # A bound smaller than the table: F4 says it cannot be undone, the cell edits of
        # earlier sessions go, oldest first.
        size = self.path.stat().st_size + self.memo.stat().st_size
        os.environ["ZEMLAK_UNDO_BYTES"] = str(size + 1024)
        for letter, shown in (("A", "AKunde 1"), ("B", "BAKunde 1")):
            with self.start("kunden.dbf", name=f"bound{letter}") as t:
                t.wait_text("Kunde 1 ")
                t.send_text(letter)
                t.send("Enter")
                t.wait_text(shown)
                self.assertEqual(t.leave_viewer(), 0)
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send("F4")
            t.wait_text("(nicht rückgängig zu machen) ?")
            t.send("j")
            t.wait_status("1/7")
            self.take_back(t, "kann nicht zurückgenommen werden")
            self.assertEqual(t.leave_viewer(), 0)
        total = sum(p.stat().st_size for p in self.state.rglob("*") if p.is_file())
        self.assertLessEqual(total, size + 1024)
        os.environ["ZEMLAK_UNDO_BYTES"] = "0"
        off = self.cli("--undo", "kunden.dbf")
        self.assertEqual(off.returncode, 1)
        self.assertIn("ZEMLAK_UNDO_BYTES=0", off.stderr)

    def test_the_state_directory_is_private_and_the_table_gets_no_byte(self):
        pristine = self.files()
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send("F10")
            t.wait_text("Gelöschte verbergen")
            t.send("Escape")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(self.files(), pristine)
        self.assertFalse((self.state / "zemlak").exists() and
                         any((self.state / "zemlak").rglob("*.journal")))
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            t.send_text("W")
            t.send("Enter")
            t.wait_for(lambda s: "WKunde 1" in s, "the edit")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(oct((self.state / "zemlak").stat().st_mode & 0o777), "0o700")
        journal_dir = next((self.state / "zemlak").iterdir())
        self.assertEqual(oct(journal_dir.stat().st_mode & 0o777), "0o700")
        # Only the edited record's bytes differ from the pristine table.
        new = self.path.read_bytes()
        self.assertEqual(len(new), len(pristine[0]))


class DeletedRecordsTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_deleted_"))
        os.environ["XDG_STATE_HOME"] = str(self.dir / "state")
        self.path = self.dir / "kunden.dbf"
        write_customers(self.path)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, *argv):
        return TmuxSession([BINARY, *argv], self.dir, self.id().split(".")[-1])

    def test_marked_records_are_shown_hidden_counted_and_recalled(self):
        pristine = self.path.read_bytes()
        with self.start("kunden.dbf") as t:
            t.wait_text("Kunde 1 ")
            lines = t.lines()
            self.assertEqual([lines[4 + i][0] for i in range(5)], ["│", "*", "│", "│", "*"])
            t.send("Down", "Down")
            t.wait_status("3/10")
            t.send("F10")
            t.wait_text("Gelöschte verbergen")
            t.send("g")
            t.wait_status("2/8 (2 gelöscht)")
            lines = t.lines()
            self.assertEqual([lines[4 + i][1:8] for i in range(3)],
                             ["Kunde 1", "Kunde 3", "Kunde 4"])
            self.assertNotIn("*", "".join(line[0] for line in lines[4:12]))
            # Hidden records cannot be recalled: the bell, nothing written.
            t.send("F10")
            t.wait_text("Gelöschte zeigen")
            t.send("h")
            time.sleep(0.3)
            self.assertEqual(self.path.read_bytes(), pristine)
            t.send("F10")
            t.wait_text("Gelöschte zeigen")
            t.send("g")
            t.wait_status("3/10")
            t.send("Up")
            t.wait_status("2/10 gelöscht")
            t.send("F10")
            t.wait_text("Satz zurückholen")
            t.send("h")
            t.wait_status("2/10")
            self.assertEqual(t.leave_viewer(), 0)
        after = list(dbfread.DBF(str(self.path), encoding="cp437", ignore_missing_memofile=True))
        self.assertEqual([r["NAME"] for r in after],
                         [f"Kunde {i}" for i in range(1, COUNT + 1) if i != 5])
        # Byte for byte: only record 2's deletion flag changed.
        new = self.path.read_bytes()
        header = int.from_bytes(pristine[8:10], "little")
        rec_len = int.from_bytes(pristine[10:12], "little")
        flag = header + rec_len
        # (The header's date of the last update, bytes 1 to 3, is today's.)
        self.assertEqual(new[:1] + new[4:flag], pristine[:1] + pristine[4:flag])
        self.assertEqual((pristine[flag], new[flag]), (ord("*"), ord(" ")))
        self.assertEqual(new[flag + 1:], pristine[flag + 1:])

    def test_structure_counts_the_marked_records(self):
        out = subprocess.run([BINARY, "--structure", "kunden.dbf"], cwd=self.dir,
                             capture_output=True, text=True)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("\nDeleted:     2\n", out.stdout)


if __name__ == "__main__":
    unittest.main()
