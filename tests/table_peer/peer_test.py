#!/usr/bin/python3
"""Checks zemlak's table files against independent DBF libraries.

Tables written by python3-dbf are opened by zemlak's command line; the tables and
text files zemlak writes (COPY TO, PACK) are read back with python3-dbfread.
Usage: peer_test.py PATH_TO_ZEMLAK PATH_TO_PEER_WRITER
"""
import datetime
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import dbf
import dbfread

ZEMLAK = None
WRITER = None

CUSTOMERS = [
    # name, place, amount, date, active, memo, deleted
    ("Müller", "Köln", 1250.5, (2026, 1, 5), True, "Stammkunde seit 1998.\r\nZahlt pünktlich.", False),
    ("Schmidt", "Düsseldorf", -30.0, (1999, 12, 31), False, "", True),
    ("Weiß", "München", 0.0, None, True, "Größere Bestellung über 5000 €?".replace("€", "EUR"), False),
    ("Bäcker", "Nürnberg", 99999.99, (2005, 3, 7), False, "x" * 1500, True),
    ("Özdemir", "Graz", 7.25, (2026, 12, 23), True, "", False),
]


def run(*args, expect_status=0):
    result = subprocess.run([ZEMLAK, *args], capture_output=True)
    if result.returncode != expect_status:
        raise AssertionError(f"zemlak {args}: status {result.returncode}, stderr {result.stderr!r}")
    return result


def write_customers(path, rows=CUSTOMERS):
    table = dbf.Table(path, "NAME C(20); ORT C(15); BETRAG N(10,2); DATUM D; AKTIV L; NOTIZ M",
                      codepage="cp437", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for name, place, amount, date, active, memo, deleted in rows:
        table.append((name, place, amount, dbf.Date(*date) if date else None, active, memo))
        if deleted:
            dbf.delete(table[-1])
    table.close()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    with open(path, "wb") as f:
        f.write(data)


def read_all(path):
    table = dbfread.DBF(path, encoding="cp437", load=True, char_decode_errors="strict")
    return table


class PeerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zemlak_peer_")
        self.old = os.getcwd()
        os.chdir(self.dir)

    def tearDown(self):
        os.chdir(self.old)
        shutil.rmtree(self.dir)

    def assertNoLeftovers(self):
        self.assertEqual([], [n for n in os.listdir(".") if n.startswith("@")])

    def test_structure_of_a_peer_table(self):
        write_customers("kunden.dbf")
        out = run("--structure", "kunden.dbf").stdout.decode()
        self.assertIn("Records:     5", out)
        for line in ["NAME       C      20    0", "BETRAG     N      10    2", "DATUM      D       8    0",
                     "AKTIV      L       1    0", "NOTIZ      M      10    0"]:
            self.assertIn(line, out)

    def test_copy_to_table_keeps_every_record_and_memo(self):
        write_customers("kunden.dbf")
        result = run("--copy-to", "kopie.dbf", "kunden.dbf")
        self.assertEqual(b"", result.stdout + result.stderr)
        source, copy = read_all("kunden.dbf"), read_all("kopie.dbf")
        self.assertEqual(source.records, copy.records)
        self.assertEqual(source.deleted, copy.deleted)
        self.assertEqual(len(CUSTOMERS), int.from_bytes(read_bytes("kopie.dbf")[4:8], "little"))
        self.assertEqual(CUSTOMERS[3][5], copy.deleted[1]["NOTIZ"])

    def test_pack_removes_deleted_records_and_keeps_memos(self):
        write_customers("kunden.dbf")
        run("--pack", "kunden.dbf")
        packed = read_all("kunden.dbf")
        live = [c for c in CUSTOMERS if not c[6]]
        self.assertEqual([c[0] for c in live], [r["NAME"] for r in packed.records])
        self.assertEqual([c[5] for c in live], [r["NOTIZ"] for r in packed.records])
        self.assertEqual([], packed.deleted)
        self.assertNoLeftovers()
        # The packed table is still one python3-dbf opens and writes.
        table = dbf.Table("kunden.dbf")
        table.open(dbf.READ_WRITE)
        self.assertEqual(len(live), len(table))
        # Blank memo fields stay blank: python3-dbf cannot read a memo field holding 0.
        self.assertEqual([c[5] for c in live], [r["notiz"].rstrip() for r in table])
        table.append(("Neu", "Wien", 1.0, None, False, "neu"))
        table.close()
        self.assertEqual("neu", read_all("kunden.dbf").records[-1]["NOTIZ"])

    def test_engine_edits_read_back_by_the_peer(self):
        write_customers("kunden.dbf")
        subprocess.run([WRITER, "edit", "kunden.dbf"], check=True)
        data = read_bytes("kunden.dbf")
        self.assertEqual(7, int.from_bytes(data[4:8], "little"))
        header_len = int.from_bytes(data[8:10], "little")
        rec_len = int.from_bytes(data[10:12], "little")
        self.assertEqual(header_len + 7 * rec_len + 1, len(data))
        self.assertEqual(0x1A, data[-1])
        today = datetime.date.today()
        self.assertEqual(bytes([today.year % 100, today.month, today.day]), data[1:4])
        table = read_all("kunden.dbf")
        self.assertEqual(["Müller", "Schmidt", "Bäcker"], [r["NAME"] for r in table.deleted])
        self.assertEqual("kurz", table.deleted[0]["NOTIZ"])
        added, blank = table.records[-2], table.records[-1]
        self.assertEqual({"NAME": "Größer & Söhne", "ORT": "München", "BETRAG": -1234.57,
                          "DATUM": datetime.date(2024, 2, 29), "AKTIV": True,
                          "NOTIZ": "x" * 700 + "\r\näöü"}, dict(added))
        self.assertEqual("Leer", blank["NAME"])
        self.assertEqual(0.0, blank["BETRAG"])
        self.assertIs(False, blank["AKTIV"])
        self.assertIsNone(blank["DATUM"])
        self.assertFalse(blank["NOTIZ"])
        raw = dbfread.DBF("kunden.dbf", raw=True, load=True).records
        self.assertEqual(b"  -1234.57", raw[-2]["BETRAG"])
        self.assertEqual(b"      0.00", raw[-1]["BETRAG"])

        subprocess.run([WRITER, "pack", "kunden.dbf"], check=True)
        packed = read_all("kunden.dbf")
        self.assertEqual([], packed.deleted)
        self.assertEqual(["Weiß", "Özdemir", "Größer & Söhne", "Leer"],
                         [r["NAME"] for r in packed.records])
        self.assertEqual([CUSTOMERS[2][5], "", "x" * 700 + "\r\näöü"],
                         [r["NOTIZ"] or "" for r in packed.records[:3]])
        self.assertNoLeftovers()

    def test_text_forms(self):
        write_customers("kunden.dbf")
        raw = [r for r in dbfread.DBF("kunden.dbf", raw=True, load=True).records]
        cases = [
            ("sdf", ["--sdf"], lambda r: b"".join(r[f] for f in ("NAME", "ORT", "BETRAG", "DATUM", "AKTIV", "NOTIZ"))),
            ("delimited", ["--delimited"], lambda r: b",".join(
                [b'"' + r["NAME"].strip() + b'"', b'"' + r["ORT"].strip() + b'"', r["BETRAG"].strip(),
                 r["DATUM"].strip(), r["AKTIV"].strip(), r["NOTIZ"].strip()])),
            ("delimited with |", ["--delimited=|"], lambda r: b",".join(
                [b"|" + r["NAME"].strip() + b"|", b"|" + r["ORT"].strip() + b"|", r["BETRAG"].strip(),
                 r["DATUM"].strip(), r["AKTIV"].strip(), r["NOTIZ"].strip()])),
        ]
        everything = raw + dbfread.DBF("kunden.dbf", raw=True, load=True).deleted
        for what, option, line in cases:
            with self.subTest(what):
                run("--copy-to", "aus.txt", *option, "kunden.dbf")
                text = read_bytes("aus.txt")
                self.assertTrue(text.endswith(b"\r\n\x1a"))
                lines = text[:-3].split(b"\r\n")
                self.assertEqual(len(CUSTOMERS), len(lines))
                self.assertEqual(sorted(line(r) for r in everything), sorted(lines))

    def test_empty_table(self):
        write_customers("leer.dbf", [])
        self.assertIn("Records:     0", run("--structure", "leer.dbf").stdout.decode())
        run("--pack", "leer.dbf")
        run("--copy-to", "kopie.dbf", "leer.dbf")
        self.assertEqual(0, len(read_all("kopie.dbf")))
        self.assertEqual(0, len(read_all("leer.dbf")))

    def test_damaged_and_missing_tables_fail_with_one_line(self):
        write_customers("kunden.dbf")
        original = read_bytes("kunden.dbf")
        cases = [
            ("version byte", lambda b: b"\x05" + b[1:], 800),
            ("header length 20", lambda b: b[:8] + b"\x14\x00" + b[10:], 800),
            ("record length 0", lambda b: b[:10] + b"\x00\x00" + b[12:], 800),
            ("field past the record", lambda b: b[:10] + b"\x10\x00" + b[12:], 800),
            ("truncated header", lambda b: b[:40], 800),
        ]
        for what, damage, code in cases:
            with self.subTest(what):
                write_bytes("kaputt.dbf", damage(original))
                shutil.copy("kunden.dbt", "kaputt.dbt")
                for command in (["--structure"], ["--pack"], ["--copy-to", "x.dbf"]):
                    result = subprocess.run([ZEMLAK, *command, "kaputt.dbf"], capture_output=True)
                    self.assertNotEqual(0, result.returncode)
                    self.assertEqual(b"", result.stdout)
                    lines = result.stderr.decode().splitlines()
                    self.assertEqual(1, len(lines), lines)
                    self.assertIn(f"runtime error {code}", lines[0])
                self.assertEqual(damage(original), read_bytes("kaputt.dbf"))
        result = subprocess.run([ZEMLAK, "--structure", "fehlt.dbf"], capture_output=True)
        self.assertNotEqual(0, result.returncode)
        self.assertIn("runtime error 2", result.stderr.decode())

    def test_pack_on_a_full_disk_leaves_the_table_intact(self):
        rows = [(f"Kunde {i}", "Köln", float(i), None, True, "Notiz " * (i % 50), i % 7 == 0)
                for i in range(400)]
        write_customers("kunden.dbf", rows)
        table, memo = read_bytes("kunden.dbf"), read_bytes("kunden.dbt")

        def small_files():
            # Writes beyond this size fail as on a full disk (EFBIG instead of a signal).
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(table) // 2, len(table) // 2))

        result = subprocess.run([ZEMLAK, "--pack", "kunden.dbf"], capture_output=True,
                                preexec_fn=small_files)
        self.assertNotEqual(0, result.returncode)
        lines = result.stderr.decode().splitlines()
        self.assertEqual(1, len(lines), lines)
        self.assertIn("runtime error 3001", lines[0])
        self.assertEqual(table, read_bytes("kunden.dbf"))
        self.assertEqual(memo, read_bytes("kunden.dbt"))
        self.assertNoLeftovers()

    SENTENCE = ("Grüße an alle Kunden: Lieferung über München, Zahlung spätestens "
                "zum Monatsende, bitte.")

    def test_memo_editor_texts_read_back_by_the_peer(self):
        write_customers("kunden.dbf")
        subprocess.run([WRITER, "memo", "kunden.dbf"], check=True)
        table = read_all("kunden.dbf")
        rows = table.deleted + table.records
        by_name = {r["NAME"]: r["NOTIZ"] for r in rows}
        # Soft breaks of the word wrap are not stored: the typed text comes back whole.
        self.assertEqual(CUSTOMERS[0][5] + "\r\n" + self.SENTENCE * 6, by_name["Müller"])
        self.assertEqual("Weiß: neu", by_name["Schmidt"])
        self.assertEqual(CUSTOMERS[2][5], by_name["Weiß"])

    def test_memo_save_on_a_full_disk_leaves_the_old_memos(self):
        write_customers("kunden.dbf")
        table, memo = read_bytes("kunden.dbf"), read_bytes("kunden.dbt")

        def full_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(memo), len(memo)))

        result = subprocess.run([WRITER, "memo", "kunden.dbf"], capture_output=True,
                                preexec_fn=full_disk)
        self.assertEqual(3001 % 256, result.returncode)
        # The grown text found no room: file and field as before. The short new text fit
        # over its old block, which needs no new room, and was saved in place.
        after = read_bytes("kunden.dbt")
        self.assertEqual(len(memo), len(after))
        self.assertEqual(memo[:4], after[:4])
        self.assertEqual(table, read_bytes("kunden.dbf"))
        rows = read_all("kunden.dbf")
        by_name = {r["NAME"]: r["NOTIZ"] for r in rows.deleted + rows.records}
        self.assertEqual(CUSTOMERS[0][5], by_name["Müller"])
        self.assertEqual("Weiß: neu", by_name["Schmidt"])

    def test_record_count_beyond_the_file(self):
        write_customers("kunden.dbf")
        data = bytearray(read_bytes("kunden.dbf"))
        data[4:8] = (1000).to_bytes(4, "little")
        write_bytes("kunden.dbf", bytes(data))
        self.assertIn("Records:     5", run("--structure", "kunden.dbf").stdout.decode())

    def test_companion_memo_in_another_letter_case(self):
        write_customers("kunden.dbf")
        os.rename("kunden.dbt", "KUNDEN.DBT")
        run("--pack", "kunden.dbf")
        self.assertEqual(["KUNDEN.DBT", "kunden.dbf"], sorted(os.listdir(".")))
        os.rename("KUNDEN.DBT", "kunden.dbt")
        self.assertEqual(3, len(read_all("kunden.dbf")))

    def test_copy_to_names_the_memo_file_in_the_case_of_the_table(self):
        write_customers("kunden.dbf")
        for out, memo in (("kopie.dbf", "kopie.dbt"), ("GROSS.DBF", "GROSS.DBT"),
                          ("ohne", "ohne.DBT")):
            with self.subTest(out):
                run("--copy-to", out, "kunden.dbf")
                self.assertTrue(os.path.exists(memo), sorted(os.listdir(".")))
        table = dbf.Table("kopie.dbf")
        table.open(dbf.READ_ONLY)
        self.assertEqual(CUSTOMERS[0][5], table[0]["notiz"].rstrip())
        table.close()
        self.assertEqual([r["NOTIZ"] for r in read_all("kunden.dbf")],
                         [r["NOTIZ"] for r in read_all("kopie.dbf")])
        self.assertEqual([], [n for n in os.listdir(".") if n.startswith("@")])

    def test_a_failed_copy_leaves_an_existing_output_untouched(self):
        rows = [(f"Kunde {i}", "Köln", float(i), None, True, "Notiz " * (i % 50), False)
                for i in range(400)]
        write_customers("kunden.dbf", rows)
        for form in ([], ["--sdf"]):
            with self.subTest(form):
                out = "alt.txt" if form else "alt.dbf"
                write_bytes(out, b"frueher")

                def small_files():
                    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                    resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

                result = subprocess.run([ZEMLAK, *form, "--copy-to", out, "kunden.dbf"],
                                        capture_output=True, preexec_fn=small_files)
                self.assertNotEqual(0, result.returncode)
                self.assertIn("runtime error 3001", result.stderr.decode())
                self.assertEqual(b"frueher", read_bytes(out))
                self.assertEqual(sorted(["kunden.dbf", "kunden.dbt", out] +
                                        (["alt.dbf"] if form else [])),
                                 sorted(os.listdir(".")))

    def test_structure_shows_the_full_file_name(self):
        write_customers("kundenverzeichnis_größer.dbf")
        out = run("--structure", "kundenverzeichnis_größer.dbf").stdout.decode()
        self.assertIn("Table:       kundenverzeichnis_größer.dbf\n", out)

    def test_options_in_any_order_and_the_end_of_options(self):
        write_customers("kunden.dbf")
        run("--sdf", "--copy-to", "a", "kunden.dbf")
        run("kunden.dbf", "--copy-to", "b.txt", "--sdf")
        self.assertEqual(read_bytes("a.TXT"), read_bytes("b.txt"))
        shutil.copy("kunden.dbf", "-x.dbf")
        shutil.copy("kunden.dbt", "-x.dbt")
        self.assertIn("Table:       -x.dbf", run("--structure", "--", "-x.dbf").stdout.decode())
        self.assertEqual(run("-h").stdout, run("--help").stdout)
        for args in (["a", "b"], ["--structure", "kunden.dbf", "b"], ["-x.dbf"],
                     ["--help", "kunden.dbf"], ["--sdf", "kunden.dbf"]):
            with self.subTest(" ".join(args)):
                result = subprocess.run([ZEMLAK, *args], capture_output=True)
                self.assertEqual(2, result.returncode)
                self.assertEqual(1, len(result.stderr.decode().splitlines()))
                self.assertIn("see zemlak --help", result.stderr.decode())

    def test_usage_errors(self):
        cases = [["--bogus"], ["--pack"], ["--copy-to", "x"], ["--copy-to", "a", "--sdf", "--delimited", "t"],
                 ["--copy-to", "a", "--delimited=ab", "t"], ["--structure", "a", "b"]]
        for args in cases:
            with self.subTest(" ".join(args)):
                result = subprocess.run([ZEMLAK, *args], capture_output=True)
                self.assertNotEqual(0, result.returncode)
                self.assertEqual(1, len(result.stderr.decode().splitlines()))
        self.assertIn(b"--copy-to", run("--help").stdout)
        self.assertTrue(run("--version").stdout.startswith(b"zemlak "))


if __name__ == "__main__":
    ZEMLAK = os.path.abspath(sys.argv.pop(1))
    WRITER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
