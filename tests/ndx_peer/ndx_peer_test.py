#!/usr/bin/python3
"""Checks the index files zemlak writes with a reader of its own.

The reader knows only the file layout: page 0 holds the root page number (offset 0),
the next free page (4), the key length (12), the most keys per page (14), the key
type (16: 0 character, else numeric as 8-byte doubles), the entry size (18) and the
unique flag (23); page n lies at byte 512 * n and holds its key count (offset 0),
then entries of (child page, record number, key), then in a branch page the rightmost
child. A branch key is the greatest key of its child's subtree.
The table is written with python3-dbf and read back with python3-dbfread.
Usage: ndx_peer_test.py PATH_TO_NDX_DRIVER
"""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

from ndx_reader import Ndx

DRIVER = None


def empty_index(path, key_len, max_keys, numeric, expression):
    entry = (8 + key_len + 3) // 4 * 4
    header = bytearray(512)
    struct.pack_into("<IIIHHHH", header, 0, 1, 2, 0, key_len, max_keys, 1 if numeric else 0, entry)
    header[24:24 + len(expression)] = expression.encode("ascii")
    with open(path, "wb") as f:
        f.write(bytes(header) + bytes(512))


class IndexPeerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.path = self.dir.name
        table = dbf.Table(os.path.join(self.path, "T.DBF"), "NAME C(10); AMOUNT N(8,2)",
                          dbf_type="db3")
        table.open(dbf.READ_WRITE)
        table.close()
        empty_index(os.path.join(self.path, "NAME.NDX"), 10, 4, False, "NAME")
        empty_index(os.path.join(self.path, "AMOUNT.NDX"), 8, 31, True, "AMOUNT")

    def tearDown(self):
        self.dir.cleanup()

    def run_driver(self, *args):
        subprocess.run([DRIVER, args[0], self.path] + list(args[1:]), check=True, timeout=120)

    def check(self):
        records = list(dbfread.DBF(os.path.join(self.path, "T.DBF"), encoding="cp437",
                                   char_decode_errors="strict"))
        for name, field, key_of in (
                ("NAME.NDX", "NAME", lambda v: (v or "").ljust(10).encode("ascii")),
                ("AMOUNT.NDX", "AMOUNT", lambda v: float(v or 0))):
            with self.subTest(index=name):
                ndx = Ndx(os.path.join(self.path, name))
                entries = ndx.walk()
                keys = [k for k, _ in entries]
                self.assertEqual(keys, sorted(keys), "keys out of order")
                self.assertEqual(sorted(r for _, r in entries), list(range(1, len(records) + 1)),
                                 "every record exactly once")
                for key, rec in entries:
                    self.assertEqual(key, key_of(records[rec - 1][field]), f"key of record {rec}")
                self.assertGreater(ndx.next_free, ndx.root)
        return records

    def test_edits_keep_both_indexes_exact(self):
        self.run_driver("edit", "16")
        records = self.check()
        self.assertEqual(len(records), 1550)
        self.assertGreater(len(Ndx(os.path.join(self.path, "NAME.NDX")).walk()), 0)

    def test_reindex_writes_the_same_entries(self):
        self.run_driver("edit", "5")
        before = Ndx(os.path.join(self.path, "NAME.NDX")).walk()
        self.run_driver("reindex")
        self.check()
        after = Ndx(os.path.join(self.path, "NAME.NDX")).walk()
        self.assertEqual([k for k, _ in after], [k for k, _ in before])
        self.assertEqual(sorted(after), sorted(before))
        leftovers = [n for n in os.listdir(self.path) if n.startswith("@@")]
        self.assertEqual(leftovers, [])


if __name__ == "__main__":
    DRIVER = sys.argv.pop(1)
    unittest.main()
