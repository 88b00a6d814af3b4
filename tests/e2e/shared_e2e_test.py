"""Several users on one table: two and more real build/zemlak processes under tmux on a
table python3-dbf wrote, shared with --shared (or with ZEMLAK_NETWORK=all, on which every
file counts as remote). A record one of them edits is refused to the others, with the
message, until its write, and granted to them afterwards; the others' changes appear
while a viewer is idle (its status line showing a grown record count), without using
the processor between its looks; an edit of a record changed since it was shown is
refused and the new value shown; a viewer killed with SIGKILL in the middle of an edit
holds nothing; F4 only marks while another user has the table open; a shared index is
kept up to date by all. Files are read back with dbfread; --check reads the result.
The scale test runs two and eight viewers on one table for a few seconds (the 60 s
measurement is bench/shared_viewers.py)."""

import datetime
import fcntl
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import dbf
import dbfread

import shared_scenario
from tmux_harness import PICKER_TITLE, TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
COUNT = 30
HELD = shared_scenario.HELD
CHANGED = shared_scenario.CHANGED
DELETE_REFUSED = ("Tabelle wird von anderen benutzt \u2013 L\u00f6schen erst, wenn sie allein "
                  "ge\u00f6ffnet ist")


def bottom(screen):
    return (screen.split("\n") + [""] * 25)[24]


class SharedTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_shared_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NAME C(12); BETRAG N(8,2); SEIT D; NOTIZ M",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1, COUNT + 1):
            table.append((f"Name{i}", i * 1.5, datetime.date(2026, 1, i % 28 + 1), f"Notiz {i}"))
        table.close()
        self.sessions = []

    def tearDown(self):
        for session in self.sessions:
            session.close()
        shutil.rmtree(self.dir)

    def viewer(self, *options, network=None):
        argv = [BINARY, *options, "kunden.dbf"]
        if network is not None:
            argv = ["env", f"ZEMLAK_NETWORK={network}"] + argv
        t = TmuxSession(argv, self.dir, f"{self.id().split('.')[-1]}{len(self.sessions)}")
        self.sessions.append(t)
        t.wait_text("Name1")
        return t

    def names(self):
        return [r["NAME"] for r in dbfread.DBF(str(self.path), encoding="cp437",
                                               char_decode_errors="strict")]

    def go_down(self, t, rec_no):
        t.send(*(["Down"] * (rec_no - 1)))
        t.wait_status(f"{rec_no}/{COUNT}")

    def append(self, t, name, status=""):
        """F3 and Ja in viewer `t`, then `name` typed into the new record's NAME; `status`
        follows the record number in the status line (the controlling index)."""
        t.send("F3", "j")
        t.wait_status(f"{COUNT + 1}/{COUNT + 1}{status}")
        t.send_text(name)
        t.send("Enter")

    def refused_while_held(self, a, b, rec_no, typed):
        """A begins an edit of NAME of record `rec_no` with `typed`; B's edit of the same
        record is refused with the message, its cell unchanged."""
        self.go_down(a, rec_no)
        a.send_text(typed)
        a.wait_text(f"{typed}Name{rec_no}")
        self.go_down(b, rec_no)
        b.send_text("B")
        b.wait_text(HELD)
        self.assertNotIn(f"BName{rec_no}", b.screen())

    def test_a_record_being_edited_is_refused_to_the_others_until_its_write(self):
        for how in (("--shared",), ()):
            with self.subTest(how or "ZEMLAK_NETWORK=all"):
                network = None if how else "all"
                a, b = self.viewer(*how, network=network), self.viewer(*how, network=network)
                self.refused_while_held(a, b, 3, "A")
                # The next key takes the message away and acts; record 4 is free.
                b.send("Down")
                b.wait_status(f"4/{COUNT}")
                b.send_text("B")
                b.send("Enter")
                b.wait_text("BName4")
                a.send("Enter")
                # B is idle: A's value appears by itself, and record 3 is free now.
                b.wait_text("AName3", timeout=6)
                b.send("Up", "C-Home")
                b.wait_status(f"3/{COUNT}")
                b.send_text("C")
                b.send("Enter")
                b.wait_text("CAName3")
                self.assertEqual(a.leave_viewer(), 0)
                self.assertEqual(b.leave_viewer(), 0)
                self.assertEqual(self.names()[2:4], ["CAName3", "BName4"])
                self.tearDown()
                self.setUp()

    def test_the_others_changes_appear_while_idle_without_using_the_processor(self):
        a, b = self.viewer("--shared"), self.viewer("--shared")
        self.append(a, "Neu")
        b.wait_status(f"1/{COUNT + 1}", timeout=6)
        b.send("C-PgDn")
        b.wait_text("Neu")
        # Idle for 6 s: three looks at the change counter, no spinning between them.
        time.sleep(1)
        ticks = b.cpu_ticks()
        time.sleep(6)
        self.assertLessEqual(b.cpu_ticks() - ticks, 3)  # clock ticks of 10 ms
        self.assertEqual(a.leave_viewer(), 0)
        self.assertEqual(b.leave_viewer(), 0)
        self.assertEqual(self.names()[-1], "Neu")

    def test_an_edit_of_a_record_changed_since_it_was_shown_is_refused(self):
        a, b = self.viewer("--shared"), self.viewer("--shared")
        self.go_down(b, 5)
        # B has just read its rows and looks again in 2 s; A changes record 5 now, and
        # B's key comes before its look: B's row is behind the record. A run in which B
        # happened to look first is tried again with the next record.
        for rec_no in range(5, 9):
            b.send("C-Home")
            a.send("C-Home")
            a.send(*(["Down"] * (rec_no - 1 if rec_no == 5 else 1)))
            a.wait_status(f"{rec_no}/{COUNT}")
            a.send_text("X")
            a.send("Enter")
            a.wait_text(f"XName{rec_no}")
            b.send_text("Y")
            screen = b.wait_for(lambda s: CHANGED in bottom(s) or f"YName{rec_no}" in s
                                or f"YXName{rec_no}" in s, "B's answer")
            if CHANGED in bottom(screen):
                self.assertIn(f"XName{rec_no}", screen, "the new value is shown")
                b.send("C-Home")
                break
            b.send("Enter", "Down")
            b.wait_status(f"{rec_no + 1}/{COUNT}")
        else:
            self.fail("B always read A's change before its key")
        self.assertEqual(a.leave_viewer(), 0)
        self.assertEqual(b.leave_viewer(), 0)
        self.assertEqual(self.names()[rec_no - 1], f"XName{rec_no}", "A's value not overwritten")

    def test_a_viewer_killed_in_an_edit_holds_nothing(self):
        a, b = self.viewer("--shared"), self.viewer("--shared")
        self.refused_while_held(a, b, 2, "Tot")
        os.kill(a.program_pid(), 9)
        a.wait_text("[exit")
        b.send("C-Home")
        b.send_text("B")
        b.send("Enter")
        b.wait_text("BName2")
        self.assertEqual(b.leave_viewer(), 0)
        self.assertEqual(self.names()[1], "BName2")
        checked = subprocess.run([BINARY, "--check", "kunden.dbf"], cwd=self.dir,
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_f4_only_marks_while_another_user_has_the_table_open(self):
        a, b = self.viewer("--shared"), self.viewer("--shared")
        self.go_down(a, 2)
        a.send("F4")
        screen = a.wait_text("Datensatz als gel\u00f6scht markieren ?")
        self.assertEqual(bottom(screen)[:len(DELETE_REFUSED)], DELETE_REFUSED)
        a.send("j")
        a.wait_status(f"2/{COUNT} gel\u00f6scht")
        b.send("Down")
        b.wait_status(f"2/{COUNT} gel\u00f6scht")
        self.assertEqual(b.leave_viewer(), 0)
        # Alone now: F4 packs, the marked record with it.
        a.send("Down", "Down", "Down")
        a.wait_status(f"5/{COUNT}")
        a.send("F4")
        a.wait_text("Datensatz und 1 weiteren gel\u00f6schten Satz wirklich entfernen ?")
        a.send("j")
        a.wait_status(f"4/{COUNT - 2}")
        self.assertEqual(a.leave_viewer(), 0)
        names = self.names()
        self.assertEqual(len(names), COUNT - 2)
        self.assertNotIn("Name2", names)
        self.assertNotIn("Name5", names)

    def test_a_shared_index_is_kept_up_to_date_by_every_user(self):
        made = subprocess.run([BINARY, "--create-index", "name.ndx", "--key", "NAME",
                               "kunden.dbf"], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(made.returncode, 0, made.stderr)
        a = self.viewer("--shared", "--index", "name.ndx")
        b = self.viewer("--shared", "--index", "name.ndx")
        # A appends "AAAA", which comes first in the index; B's status line counts it,
        # and one step up from Name1 finds it.
        self.append(a, "AAAA", " name.ndx")
        b.wait_status(f"1/{COUNT + 1} name.ndx", timeout=6)
        b.send("Up")
        b.wait_status(f"{COUNT + 1}/{COUNT + 1} name.ndx")
        self.assertTrue(b.lines()[4].startswith("\u2502AAAA"))
        # B renames it to the end of the order: A, standing on it, sees nothing after it.
        b.send("C-y")
        b.send_text("ZZZZ")
        b.send("Enter")
        a.wait_for(lambda s: s.split("\n")[4].startswith("\u2502ZZZZ")
                   and s.split("\n")[5].startswith("\u2502 "), "ZZZZ last in A's grid",
                   timeout=6)
        self.assertEqual(a.leave_viewer(), 0)
        self.assertEqual(b.leave_viewer(), 0)
        checked = subprocess.run([BINARY, "--check", "kunden.dbf", "name.ndx"], cwd=self.dir,
                                 capture_output=True, text=True)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(self.names()[-1], "ZZZZ")

    def test_a_memo_being_edited_is_refused_to_the_others(self):
        a, b = self.viewer("--shared"), self.viewer("--shared")
        self.go_down(a, 3)
        a.send("F6")
        a.wait_text("Notiz 3")
        a.send_text("neu: ")
        a.wait_text("neu: Notiz 3")
        self.go_down(b, 3)
        b.send("F6")
        b.wait_text("Notiz 3")
        b.send_text("x")
        b.wait_text(HELD)
        a.send("C-w")
        a.wait_status(f"3/{COUNT}")
        # B's editor still shows the text as it was loaded: its next change is refused,
        # and the text A saved is shown instead.
        b.send("End")
        b.send_text("y")
        b.wait_text(CHANGED)
        self.assertIn("neu: Notiz 3", b.screen())
        b.send("End")
        b.send_text("!")
        b.send("C-w")
        b.wait_status(f"3/{COUNT}")
        self.assertEqual(a.leave_viewer(), 0)
        self.assertEqual(b.leave_viewer(), 0)
        notes = [r["NOTIZ"] for r in dbfread.DBF(str(self.path), encoding="cp437")]
        self.assertEqual(notes[2], "neu: Notiz 3!")

    def test_a_wait_for_another_users_lock_says_what_it_waits_for(self):
        b = self.viewer("--shared")
        # Another program holds the table's access lock (its change counter, bytes 24 to
        # 27) as a station does during an operation, for three seconds.
        fd = os.open(self.path, os.O_RDWR)
        try:
            lock = struct.pack("hh4xqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 24, 4, 0)
            fcntl.fcntl(fd, fcntl.F_OFD_SETLK, lock)
            b.send("Down")
            b.wait_text("Warte auf kunden.dbf: ein anderer Benutzer arbeitet gerade darin")
            time.sleep(2)
        finally:
            os.close(fd)
        b.wait_status(f"2/{COUNT}")
        self.assertNotIn("Warte auf", b.screen())
        self.assertEqual(b.leave_viewer(), 0)

    def test_a_table_another_user_has_alone_is_waited_for_then_named(self):
        # A viewer without --shared has the table for itself: the shared one waits for
        # it (20 s, saying so), then ends with a message in words.
        self.viewer()
        t = TmuxSession([BINARY, "--shared", "kunden.dbf"], self.dir, "waiting")
        self.sessions.append(t)
        t.wait_text("Warte auf kunden.dbf")
        screen = t.wait_text("Die Datei kunden.dbf wird von einem anderen Benutzer allein benutzt.",
                             timeout=30)
        self.assertIn("*** ZEMLAK beendet. ***", screen)
        self.assertNotEqual(t.exit_status(), 0)

    def test_two_and_eight_viewers_lose_no_update(self):
        # A bounded run; the measurement runs each for 60 s.
        for viewers, seconds in ((2, 5), (8, 8)):
            with self.subTest(viewers=viewers):
                scratch = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_scale_"))
                try:
                    figures = shared_scenario.run(BINARY, scratch, viewers, seconds)
                finally:
                    shutil.rmtree(scratch)
                self.assertGreater(figures["confirmed"], viewers)


if __name__ == "__main__":
    unittest.main()
