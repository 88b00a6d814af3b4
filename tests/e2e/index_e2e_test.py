"""Users' index files with the real build/zemlak: indexes made with --create-index for
UPPER(NAME), PLZ+ORT, STR(NR,7) and DTOS(SEIT) on a table python3-dbf wrote; then the
viewer under tmux with --index edits a key field in its cell, appends (F3) and deletes
(F4); afterwards --check and an independent reader of the index files (ndx_reader.py)
find every index consistent with the records, which dbfread reads. An index whose keys
are in byte order keeps byte order; a damaged index is reported by --check and left
alone by the viewer."""

import datetime
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "ndx_peer"))
from index_files import NAMES, collation_key, upper  # noqa: E402
from ndx_reader import Ndx  # noqa: E402
from tmux_harness import PICKER_TITLE as TITLE, TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]


def keys_of(record):
    """The keys each index holds for a record as dbfread reads it."""
    def text(value, width):
        return (value or "").ljust(width)[:width].encode("cp437")
    seit = record["SEIT"]
    return {
        "NAME.NDX": text(upper(record["NAME"] or ""), 20),
        "PLZORT.NDX": text(record["PLZ"], 5) + text(record["ORT"], 15),
        "NR.NDX": str(int(record["NR"] or 0)).rjust(7).encode("ascii"),
        "SEIT.NDX": seit.strftime("%Y%m%d").encode("ascii") if seit else b" " * 8,
    }


class IndexTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_ndx_"))
        self.path = self.dir / "kunden.dbf"
        table = dbf.Table(str(self.path), "NR N(6,0); NAME C(20); PLZ C(5); ORT C(15); SEIT D",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for i, name in enumerate(NAMES, start=1):
            table.append((i * 7 % 13, name, f"{50000 + i * 37 % 9:05d}",
                          "Köln" if i % 2 else "Ulm", datetime.date(1990 + i, i, i)))
        table.close()
        for name, key in (("NAME.NDX", "UPPER(NAME)"), ("PLZORT.NDX", "PLZ+ORT"),
                          ("NR.NDX", "STR(NR,7)"), ("SEIT.NDX", "DTOS(SEIT)")):
            self.zemlak("--create-index", name, "--key", key, "kunden.dbf")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def zemlak(self, *args, status=0):
        run = subprocess.run([BINARY, *args], cwd=self.dir, capture_output=True, text=True,
                             timeout=60)
        self.assertEqual(run.returncode, status, run.stdout + run.stderr)
        return run

    def assert_clean(self, table, *indexes):
        """--check finds nothing and says so in its one result line."""
        run = self.zemlak("--check", table, *indexes)
        self.assertEqual(run.stdout, f"no problems found in {', '.join((table,) + indexes)}\n")

    def records(self):
        return list(dbfread.DBF(str(self.path), encoding="cp437", char_decode_errors="strict"))

    def check_index(self, name, ordered=collation_key):
        """The index holds each record exactly once under its key, in order."""
        records = self.records()
        entries = Ndx(str(self.dir / name)).walk()
        self.assertEqual(sorted(r for _, r in entries), list(range(1, len(records) + 1)), name)
        for key, rec in entries:
            self.assertEqual(key, keys_of(records[rec - 1])[name], f"{name}: record {rec}")
        keys = [ordered(k) for k, _ in entries]
        self.assertEqual(keys, sorted(keys), f"{name}: keys out of order")

    def browse(self, indexes, first_row):
        t = TmuxSession([BINARY, "--index", indexes, "kunden.dbf"], self.dir,
                        self.id().split(".")[-1])
        t.wait_text(first_row)
        return t

    def status(self, t, count):
        t.wait_for(lambda s: f"/{count} " in (s.split("\n") + [""] * 25)[24], f"count {count}")

    def test_created_indexes_are_consistent(self):
        self.assert_clean("kunden.dbf", "NAME.NDX", "PLZORT.NDX", "NR.NDX", "SEIT.NDX")
        for name in ("NAME.NDX", "PLZORT.NDX", "NR.NDX", "SEIT.NDX"):
            self.check_index(name)
            self.assertFalse(Ndx(str(self.dir / name)).numeric)
        self.assertEqual(Ndx(str(self.dir / "NAME.NDX")).expression, "UPPER(NAME)")

    def test_edit_append_and_delete_keep_every_index_up_to_date(self):
        with self.browse("NAME.NDX,PLZORT.NDX,NR.NDX,SEIT.NDX", "Abel") as t:
            # The grid follows UPPER(NAME): Abel first, Ärger (as AErger) second.
            rows = t.lines()
            self.assertIn("Abel", rows[4])
            self.assertIn("Ärger", rows[5])
            t.send("C-Right")  # column NAME of Abel's row
            t.send("C-y")
            t.send_text("Zyx")
            t.send("Enter")
            t.wait_text("Zyx")
            t.send("F3")
            t.wait_text("Neuen Datensatz anfügen ?")
            t.send("j")
            self.status(t, len(NAMES) + 1)
            # The grid stands on the new record, not on the last one in key order.
            added = len(NAMES) + 1
            t.wait_for(lambda s: f" {added}/{added} " in s.split("\n")[24], "on the new record")
            # The blank record leads now; Ärger follows it.
            t.send("C-PageUp", "Down")
            t.send("F4")
            t.wait_text("Wollen Sie den Datensatz wirklich löschen ?")
            t.send("j")
            self.status(t, len(NAMES))
            # Chosen again in the picker, the table keeps its indexes up to date again.
            t.send("Escape")
            t.wait_text(TITLE)
            t.send("k", "Enter")
            t.wait_text("Zyx")
            t.send("C-PageUp", "C-Right", "C-y")
            t.send_text("Zahn")
            t.send("Enter")
            t.wait_text("Zahn")
            self.assertEqual(t.leave_viewer(), 0)
        names = sorted(r["NAME"] for r in self.records())
        self.assertEqual(names, sorted(set(NAMES) - {"Abel", "Ärger"} | {"Zyx", "Zahn"}))
        self.assert_clean("kunden.dbf", "NAME.NDX", "PLZORT.NDX", "NR.NDX", "SEIT.NDX")
        for name in ("NAME.NDX", "PLZORT.NDX", "NR.NDX", "SEIT.NDX"):
            self.check_index(name)

    def write_byte_ordered(self):
        """NAME.NDX as another program writes it: UPPER(NAME) keys in byte order, where
        Ä, Ö and Ü come after Z."""
        records = self.records()
        entries = sorted((keys_of(r)["NAME.NDX"], i) for i, r in enumerate(records, start=1))
        page = bytearray(512)
        struct.pack_into("<I", page, 0, len(entries))
        for n, (key, rec) in enumerate(entries):
            struct.pack_into("<II", page, 4 + n * 28, 0, rec)
            page[4 + n * 28 + 8:4 + n * 28 + 28] = key
        header = bytearray(512)
        struct.pack_into("<IIIHHHH", header, 0, 1, 2, 0, 20, 18, 0, 28)
        header[24:35] = b"UPPER(NAME)"
        (self.dir / "NAME.NDX").write_bytes(bytes(header) + bytes(page))

    def test_byte_ordered_index_keeps_byte_order(self):
        self.write_byte_ordered()
        self.check_index("NAME.NDX", ordered=bytes)
        with self.browse("NAME.NDX", "Abel") as t:
            t.send("C-PageDown")
            t.wait_text("Öztürk")  # last by bytes
            t.send("C-PageUp")
            t.send("C-Right", "C-y")
            t.send_text("Übel")
            t.send("Enter")
            t.wait_text("Übel")
            t.send("F3")
            t.wait_text("Neuen Datensatz anfügen ?")
            t.send("j")
            self.status(t, len(NAMES) + 1)
            self.assertEqual(t.leave_viewer(), 0)
        self.check_index("NAME.NDX", ordered=bytes)
        self.assert_clean("kunden.dbf", "NAME.NDX")
        keys = [k for k, _ in Ndx(str(self.dir / "NAME.NDX")).walk()]
        self.assertEqual(keys[-1][:4], "ÜBEL".encode("cp437"))

    def test_option_errors_and_any_order(self):
        usage = [
            (["--index", "NAME.NDX"], "--index needs A.NDX[,B.NDX...] and TABLE"),
            (["--index", ",", "kunden.dbf"], "--index needs at least one index file"),
            (["--create-index", "X.NDX", "kunden.dbf"],
             "--create-index needs OUT.NDX, --key EXPR and TABLE"),
            (["--check", "kunden.dbf", "--key", "NAME"], "--key and --unique go with --create-index"),
            (["--check", "kunden.dbf", "--pack"], "give one command only"),
            (["--check", "--reindex", "kunden.dbf"], "give one command only"),
            (["--reindex", "kunden.dbf"], "--reindex needs TABLE and at least one index file"),
            (["--check"], "--check needs TABLE"),
            (["--check", "kunden.dbf", "--fast"], "unknown option --fast"),
            (["--create-index"], "--create-index needs its argument"),
        ]
        for args, problem in usage:
            with self.subTest(args=args):
                run = self.zemlak(*args, status=2)
                self.assertEqual(run.stderr, f"zemlak: {problem} (see zemlak --help)\n")
        refused = [
            (["--create-index", "X.NDX", "--key", "NAME+1", "kunden.dbf"],
             "zemlak: X.NDX: key expression \"NAME+1\": \"+\" cannot join a text and a number\n"),
            (["--create-index", "NAME.NDX", "--key", "NAME", "kunden.dbf"],
             "zemlak: NAME.NDX: the file exists already\n"),
        ]
        for args, line in refused:
            with self.subTest(args=args):
                self.assertEqual(self.zemlak(*args, status=1).stderr, line)
        self.assertFalse((self.dir / "X.NDX").exists())
        # Options and operands in any order; "--" ends the options.
        self.zemlak("kunden.dbf", "--key", "ORT", "--unique", "--create-index", "ORT.NDX")
        self.assertTrue(Ndx(str(self.dir / "ORT.NDX")).unique)
        self.assertEqual(len(Ndx(str(self.dir / "ORT.NDX")).walk()), 2)
        self.assertEqual(self.zemlak("kunden.dbf", "--check", "NAME.NDX").stdout,
                         "no problems found in kunden.dbf, NAME.NDX\n")
        self.assertEqual(self.zemlak("--check", "--", "kunden.dbf", "ORT.NDX").stdout,
                         "no problems found in kunden.dbf, ORT.NDX\n")
        help_text = self.zemlak("--help").stdout
        for option in ("--index", "--create-index", "--reindex", "--check"):
            self.assertIn("  zemlak " + option, help_text)

    def test_a_failed_reindex_leaves_the_index_as_it_was(self):
        before = (self.dir / "NAME.NDX").read_bytes()
        # The rebuild's own temporary names are taken: it fails half-way, after the new
        # file was begun.
        blocked = [f"@@Qyb{str(i).rjust(2, '@')}.NDX" for i in range(1, 100)]
        for name in blocked:
            (self.dir / name).mkdir()
        run = self.zemlak("--reindex", "kunden.dbf", "NAME.NDX", status=2)
        self.assertIn("runtime error 2", run.stderr)
        self.assertEqual((self.dir / "NAME.NDX").read_bytes(), before)
        self.assertFalse((self.dir / "@@Qyb@@.NDX").exists())
        for name in blocked:
            (self.dir / name).rmdir()
        self.zemlak("--reindex", "kunden.dbf", "NAME.NDX")
        self.assertEqual((self.dir / "NAME.NDX").read_bytes(), before)

    def test_damaged_index_is_reported_and_left_alone(self):
        damaged = bytearray((self.dir / "NAME.NDX").read_bytes())
        struct.pack_into("<I", damaged, 0, 99)  # the root beyond the file
        (self.dir / "NAME.NDX").write_bytes(bytes(damaged))
        run = self.zemlak("--check", "kunden.dbf", "NAME.NDX", "NR.NDX", status=1)
        self.assertEqual(run.stdout, "indexes: 1 problem\n"
                                     "  NAME.NDX: damaged: the root page lies outside the file\n")
        t = TmuxSession([BINARY, "--index", "NAME.NDX,NR.NDX", "kunden.dbf"], self.dir,
                        "damaged")
        with t:
            t.wait_text("ist unbrauchbar und wird nicht gepflegt.")
            t.send("x")
            t.wait_for(lambda s: "unbrauchbar" not in s, "the message gone")
            # NR.NDX controls; the first column is NR, its key field.
            t.send("C-y")
            t.send_text("777")
            t.send("Enter")
            t.wait_text("   777")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual((self.dir / "NAME.NDX").read_bytes(), bytes(damaged))
        self.check_index("NR.NDX")
        self.assert_clean("kunden.dbf", "NR.NDX")
        self.zemlak("--reindex", "kunden.dbf", "NAME.NDX")
        self.check_index("NAME.NDX")


if __name__ == "__main__":
    unittest.main()
