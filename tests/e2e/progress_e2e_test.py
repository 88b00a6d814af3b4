"""Progress and cancel of long jobs, the real build/zemlak slowed down by strace (every
read of the table delayed), on a table that python3-dbf wrote: the viewer's progress
line during the F10 search and F4's pack, Esc cancelling each with the table unchanged;
the command line's progress bar on a terminal only, and an end signal cancelling
--pack and --copy-to with every file as it was."""

import os
import pathlib
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import dbf
import dbfread

from tmux_harness import TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
COPIES = 80          # the 1,000 records written by python3-dbf, 80 times over
RECORDS = 1000 * COPIES
DELAY_US = 150000    # each read of a file waits this long
STATUS = 42          # where the progress line stands in row 24


def slowed(argv):
    """`argv` under strace, every pread and read of the program delayed."""
    return ["strace", "-f", "-o", "/dev/null", "-e", "trace=pread64",
            "-e", f"inject=pread64:delay_exit={DELAY_US}", *argv]


def traced_env():
    """The environment of a traced run: LeakSanitizer cannot work under ptrace."""
    env = dict(os.environ)
    if "ASAN_OPTIONS" in env:
        env["ASAN_OPTIONS"] += ":detect_leaks=0"
    return env


def traced_child(tracer):
    """The process strace started (its first child), waited for."""
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open(f"/proc/{tracer.pid}/task/{tracer.pid}/children") as f:
                children = f.read().split()
            if children:
                return int(children[0])
        except OSError:
            pass
        time.sleep(0.02)
    raise AssertionError("strace started no program")


class ProgressTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_progress_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NAME C(20); ORT C(15)", dbf_type="db3",
                          codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i in range(1000):
            table.append((f"Kunde {i}", "Köln" if i % 2 else "Ulm"))
        table.close()
        # The records python3-dbf wrote, repeated: a table long enough to take a while.
        raw = self.path.read_bytes()
        header_len, rec_len = struct.unpack_from("<HH", raw, 8)
        records = raw[header_len:header_len + 1000 * rec_len]
        body = bytearray(raw[:header_len]) + records * COPIES + b"\x1a"
        struct.pack_into("<I", body, 4, RECORDS)
        self.path.write_bytes(bytes(body))
        self.header_len = header_len
        self.before = self.path.read_bytes()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def files(self):
        return sorted(p.name for p in self.dir.iterdir())

    def status_line(self, t):
        return (t.screen().split("\n") + [""] * 25)[24]

    def test_escape_cancels_the_search_and_the_pack_in_the_viewer(self):
        with TmuxSession(slowed([BINARY, "kunden.dbf"]), self.dir, "progress") as t:
            t.wait_text("Kunde 0")
            t.wait_for(lambda s: "1/80000" in s, "the status line")
            t.send("F10")
            t.wait_text("Finde")
            t.send("F")
            t.wait_text("Suche")
            t.send_text("nirgendwo")
            t.send("Enter")
            t.send_text("ORT")
            t.send("Enter")
            t.wait_for(lambda s: "[Abbruch:ESC]" in (s.split("\n") + [""] * 25)[24],
                       "the search's progress line")
            line = self.status_line(t)
            self.assertTrue(line[STATUS:].startswith("Suche "), line)
            self.assertIn(" %", line[STATUS:])
            t.send("Escape")
            t.wait_for(lambda s: "[Abbruch:ESC]" not in s, "the line gone")
            rows = t.lines()
            self.assertNotIn("nicht gefunden", t.screen())
            self.assertEqual(rows[24][43:59].strip(), "1/80000")
            self.assertIn("│ <F1>:Hilfe", rows[24])
            # F4 on the first record, cancelled while the copy is made.
            t.send("F4")
            t.wait_text("wirklich")
            t.send("j")
            t.wait_for(lambda s: "Reorganisation" in s, "the pack's progress line")
            t.send("Escape")
            t.wait_for(lambda s: "[Abbruch:ESC]" not in s, "the line gone")
            t.wait_for(lambda s: "1/80000" in s, "the status line again")
            t.leave_viewer()
        after = self.path.read_bytes()
        # The records are as they were (the header took the date of the change and its
        # taking back); nothing of the pack's copies is left.
        self.assertEqual(after[self.header_len:], self.before[self.header_len:])
        self.assertEqual(self.files(), ["kunden.dbf"])
        self.assertEqual(len(dbfread.DBF(str(self.path), encoding="cp437")), RECORDS)
        self.assertEqual(len(list(dbfread.DBF(str(self.path), encoding="cp437").deleted)), 0)

    def test_the_bar_shows_on_a_terminal_only(self):
        with TmuxSession(slowed([BINARY, "--check", "kunden.dbf"]), self.dir, "bar") as t:
            t.wait_text("zemlak: checking [")
            self.assertIn("%", t.screen())
            self.assertEqual(t.exit_status(timeout=60), 0)
            self.assertNotIn("checking [", t.screen(), "the bar is gone at the end")
        done = subprocess.run(slowed([BINARY, "--check", "kunden.dbf"]), cwd=self.dir,
                              capture_output=True, text=True, timeout=120, env=traced_env())
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stderr, "")
        self.assertEqual(self.path.read_bytes(), self.before)

    def test_an_end_signal_cancels_pack_and_copy_leaving_every_file(self):
        for argv in (["--pack", "kunden.dbf"], ["--copy-to", "OUT.TXT", "--sdf", "kunden.dbf"]):
            with self.subTest(argv=argv):
                run = subprocess.Popen(slowed([BINARY, *argv]), cwd=self.dir,
                                       stderr=subprocess.PIPE, text=True, env=traced_env())
                program = traced_child(run)
                time.sleep(1.0)
                os.kill(program, signal.SIGTERM)
                _, err = run.communicate(timeout=60)
                self.assertEqual(run.returncode, 130, err)
                self.assertIn("cancelled, nothing changed", err)
                self.assertEqual(self.path.read_bytes(), self.before)
                self.assertEqual(self.files(), ["kunden.dbf"])


if __name__ == "__main__":
    unittest.main()
