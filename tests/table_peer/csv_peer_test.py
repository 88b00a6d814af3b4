#!/usr/bin/python3
"""CSV out and in through the real binary, checked with Python's csv module (and pandas
when it is installed), on the demo tables and on tables python3-dbf writes; files of
LibreOffice's conventions imported; bad files refused with every file byte-identical.
Usage: csv_peer_test.py PATH_TO_ZEMLAK
"""
import csv
import datetime
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import dbf
import dbfread

import peer_test

ZEMLAK = None
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

CUSTOMERS = [
    # name, place, amount, date, active, memo, deleted
    ("Müller", "Köln", 1250.5, (2026, 1, 5), True, "Stammkunde seit 1998.\r\nZahlt pünktlich.", False),
    ('Der "Chef" GmbH', "Düsseldorf", -30.0, (1999, 12, 31), False, "", True),
    ("Weiß; Söhne", "München, Bayern", 0.0, None, True, 'Sagt "Grüß Gott".', False),
    ("Bäcker", "Nürnberg", 99999.99, (2005, 3, 7), False, "x" * 1500, False),
]


def run(*args, expect_status=0, cwd=None):
    result = subprocess.run([ZEMLAK, *args], capture_output=True, cwd=cwd)
    if result.returncode != expect_status:
        raise AssertionError(f"zemlak {args}: status {result.returncode}, stderr {result.stderr!r}")
    return result


def write_customers(path, rows=CUSTOMERS):
    peer_test.write_customers(path, rows)


def read_csv(path, delimiter=",", encoding="utf-8"):
    with open(path, newline="", encoding=encoding) as f:
        return list(csv.reader(f, delimiter=delimiter))


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def write_text(path, text, encoding="utf-8"):
    with open(path, "w", encoding=encoding, newline="") as f:
        f.write(text)


def snapshot(names):
    return {n: read_file(n) for n in names}


def text_of(value, field_type, decimals, german=False):
    """The text zemlak writes for a value dbfread read."""
    if value is None or value == "":
        return ""
    if field_type == "D":
        return value.strftime("%d.%m.%Y" if german else "%Y-%m-%d")
    if field_type == "L":
        return "T" if value else "F"
    if field_type in "NF":
        text = f"{value:.{decimals}f}" if decimals else str(int(value))
        return text.replace(".", ",") if german else text
    return str(value).rstrip(" ")


class CsvPeerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zemlak_csv_")
        self.old = os.getcwd()
        os.chdir(self.dir)

    def tearDown(self):
        os.chdir(self.old)
        shutil.rmtree(self.dir)

    def assertNoLeftovers(self):
        self.assertEqual([], [n for n in os.listdir(".") if n.startswith("@")])

    def test_demo_tables_export_as_python_reads_them(self):
        for name in sorted(n for n in os.listdir(EXAMPLES) if n.upper().endswith(".DBF")):
            with self.subTest(table=name):
                for companion in os.listdir(EXAMPLES):
                    if companion.upper().startswith(name[:-4].upper() + "."):
                        shutil.copy(os.path.join(EXAMPLES, companion), companion)
                for german in (False, True):
                    args = ["--csv=;", "--dates=de"] if german else ["--csv"]
                    run("--copy-to", "out.csv", *args, name)
                    rows = read_csv("out.csv", ";" if german else ",")
                    table = dbfread.DBF(name, encoding="cp437", char_decode_errors="strict")
                    self.assertEqual(table.field_names, rows[0])
                    expected = [[text_of(r[f.name], f.type, f.decimal_count, german) for f in table.fields]
                                for r in table]
                    self.assertEqual(expected, rows[1:])
                self.assertNoLeftovers()

    def test_a_peer_table_with_memos_umlauts_and_quotes(self):
        write_customers("kunden.dbf")
        run("--copy-to", "out.csv", "--csv", "kunden.dbf")
        raw = read_file("out.csv")
        self.assertTrue(raw.endswith(b"\r\n"))
        self.assertNotIn(b"\x1a", raw)
        self.assertIn('"Der ""Chef"" GmbH"'.encode(), run("--copy-to", "all.csv", "--csv", "--deleted=keep",
                                                          "kunden.dbf").stdout + read_file("all.csv"))
        rows = read_csv("out.csv")
        live = [c for c in CUSTOMERS if not c[6]]
        self.assertEqual(["NAME", "ORT", "BETRAG", "DATUM", "AKTIV", "NOTIZ"], rows[0])
        self.assertEqual([c[0] for c in live], [r[0] for r in rows[1:]])
        self.assertEqual([c[1] for c in live], [r[1] for r in rows[1:]])
        self.assertEqual([c[5] for c in live], [r[5] for r in rows[1:]])
        self.assertEqual(["1250.50", "0.00", "99999.99"], [r[2] for r in rows[1:]])
        self.assertEqual(["2026-01-05", "", "2005-03-07"], [r[3] for r in rows[1:]])
        self.assertEqual(["T", "T", "F"], [r[4] for r in rows[1:]])
        every = read_csv("all.csv")
        self.assertEqual("_DELETED", every[0][0])
        self.assertEqual(["", "*", "", ""], [r[0] for r in every[1:]])
        # In code page 1252, read as such.
        run("--copy-to", "w.csv", "--csv=tab", "--encoding", "1252", "--fields", "ort,name", "kunden.dbf")
        self.assertEqual(["ORT", "NAME"], read_csv("w.csv", "\t", "cp1252")[0])
        self.assertEqual(["Köln", "Müller"], read_csv("w.csv", "\t", "cp1252")[1])

    def test_python_csv_files_go_in_and_come_out_the_same(self):
        write_customers("kunden.dbf", [])
        source = [["Name", "Ort", "Betrag", "Datum", "Aktiv", "Notiz"],
                  ['Der "Chef"', "Köln, Rhein", "12.5", "2024-02-29", "true", "Zeile 1\nZeile 2"],
                  ["  links", "", "-0.25", "", "F", ""],
                  ["Ü" * 20, "x;y", "", "1999-12-31", "", '"zitiert"']]
        for ending in ("\r\n", "\n"):
            with self.subTest(line_end=repr(ending)):
                write_customers("kunden.dbf", [])
                with open("in.csv", "w", newline="", encoding="utf-8") as f:
                    csv.writer(f, lineterminator=ending).writerows(source)
                out = run("--append-from", "in.csv", "kunden.dbf").stdout.decode()
                self.assertEqual("kunden.dbf: 3 records appended from in.csv\n", out)
                records = list(dbfread.DBF("kunden.dbf", encoding="cp437"))
                self.assertEqual(['Der "Chef"', "  links", "Ü" * 20], [r["NAME"] for r in records])
                self.assertEqual([12.5, -0.25, None], [r["BETRAG"] for r in records])
                self.assertEqual([datetime.date(2024, 2, 29), None, datetime.date(1999, 12, 31)],
                                 [r["DATUM"] for r in records])
                self.assertEqual(["Zeile 1\nZeile 2", None, '"zitiert"'], [r["NOTIZ"] or None for r in records])
                run("--copy-to", "back.csv", "--csv", "kunden.dbf")
                back = read_csv("back.csv")
                self.assertEqual([row[0] for row in source[1:]], [r[0] for r in back[1:]])
                self.assertEqual(["Zeile 1\nZeile 2", "", '"zitiert"'], [r[5] for r in back[1:]])
                # The table is still one python3-dbf opens and writes.
                table = dbf.Table("kunden.dbf")
                table.open(dbf.READ_WRITE)
                self.assertEqual(3, len(table))
                table.append(("Neu", "Wien", 1.0, None, False, "neu"))
                table.close()
                self.assertNoLeftovers()

    def test_libreoffice_files_with_semicolons_quotes_and_a_byte_order_mark(self):
        write_customers("kunden.dbf", [])
        # As LibreOffice Calc saves "Text CSV" for German users: ";" between fields,
        # every text cell quoted, decimal commas, TT.MM.JJJJ, and the UTF-8 mark.
        text = ('\ufeff"NAME";"ORT";"BETRAG";"DATUM";"AKTIV";"NOTIZ"\n'
                '"Gärtnerei Grün";"Köln";1250,5;05.01.2026;"J";"Zeile 1\nZeile 2"\n'
                '"Weiß; Söhne";"";-3;31.12.1999;"N";""\n')
        write_text("lo.csv", text)
        run("--append-from", "lo.csv", "--csv=;", "kunden.dbf")
        records = list(dbfread.DBF("kunden.dbf", encoding="cp437"))
        self.assertEqual(["Gärtnerei Grün", "Weiß; Söhne"], [r["NAME"] for r in records])
        self.assertEqual([1250.5, -3.0], [r["BETRAG"] for r in records])
        self.assertEqual([datetime.date(2026, 1, 5), datetime.date(1999, 12, 31)], [r["DATUM"] for r in records])
        self.assertEqual([True, False], [r["AKTIV"] for r in records])
        run("--copy-to", "back.csv", "--csv=;", "--dates=de", "kunden.dbf")
        self.assertEqual(["Gärtnerei Grün", "Köln", "1250,50", "05.01.2026", "T", "Zeile 1\nZeile 2"],
                         read_csv("back.csv", ";")[1])

    def test_pandas_reads_the_export_and_its_files_go_in(self):
        try:
            import pandas
        except ImportError:
            self.skipTest("pandas is not installed")
        write_customers("kunden.dbf")
        run("--copy-to", "out.csv", "--csv", "kunden.dbf")
        frame = pandas.read_csv("out.csv", keep_default_na=False, dtype=str)
        self.assertEqual(["Müller", "Weiß; Söhne", "Bäcker"], list(frame["NAME"]))
        write_customers("leer.dbf", [])
        frame.to_csv("pd.csv", index=False)
        run("--append-from", "pd.csv", "leer.dbf")
        self.assertEqual([r["NOTIZ"] for r in dbfread.DBF("kunden.dbf", encoding="cp437")],
                         [r["NOTIZ"] for r in dbfread.DBF("leer.dbf", encoding="cp437")])

    def test_bad_files_are_refused_and_change_no_byte(self):
        write_customers("kunden.dbf")
        files = ["kunden.dbf", "kunden.dbt"]
        pristine = snapshot(files)
        cases = [
            ("NAME,BETRAG\nA,12.345\n",
             'zemlak: in.csv: row 2, column "BETRAG": "12.345": more decimals than N(10,2) holds\n'
             "zemlak: in.csv: 1 problem, nothing was written to kunden.dbf\n"),
            ("NAME,DATUM,AKTIV\nein viel zu langer Name für das Feld,30.02.2024,vielleicht\n",
             'zemlak: in.csv: row 2, column "NAME": "ein viel zu langer Name für das Feld": '
             "longer than the field's 20 characters (36)\n"
             'zemlak: in.csv: row 2, column "DATUM": "30.02.2024": no date (YYYY-MM-DD or TT.MM.JJJJ)\n'
             'zemlak: in.csv: row 2, column "AKTIV": "vielleicht": no logical (T, F, Y, N, J, true, false)\n'
             "zemlak: in.csv: 3 problems, nothing was written to kunden.dbf\n"),
            ("NAME,Farbe\n5 €,rot\n",
             'zemlak: in.csv: column "Farbe" names no field of kunden.dbf and is skipped\n'
             'zemlak: in.csv: row 2, column "NAME": "5 €": the character "€" (U+20AC) is not in code page 437\n'
             "zemlak: in.csv: 1 problem, nothing was written to kunden.dbf\n"),
            ('NAME\n"Der "Chef" GmbH"\n',
             'zemlak: in.csv: row 2, column 1: a quote inside a quoted value must be doubled ("")\n'
             "zemlak: in.csv: 1 problem, nothing was written to kunden.dbf\n"),
        ]
        for text, report in cases:
            with self.subTest(text=text):
                write_text("in.csv", text)
                result = run("--append-from", "in.csv", "kunden.dbf", expect_status=1)
                self.assertEqual(report, result.stderr.decode())
                self.assertEqual(b"", result.stdout)
                self.assertEqual(pristine, snapshot(files))
                self.assertNoLeftovers()
        write_text("in.csv", "NAME\nNeu\n")
        out = run("--append-from", "in.csv", "--dry-run", "kunden.dbf").stdout.decode()
        self.assertEqual("in.csv: 1 row checked, nothing written (--dry-run)\n", out)
        self.assertEqual(pristine, snapshot(files))
        run("--append-from", "fehlt.csv", "kunden.dbf", expect_status=2)
        self.assertEqual(pristine, snapshot(files))

    def test_create_makes_a_table_peers_read(self):
        rows = [["Kunden-Nr.", "Straße", "Betrag", "Datum", "Aktiv", "PLZ", "Notiz"],
                ["1", "Hauptstr. 1", "12,5", "31.12.2024", "J", "01067", "Zeile 1\nZeile 2"],
                ["22", "Am Markt 7", "-3", "01.01.2025", "n", "50667", ""]]
        with open("neu.csv", "w", newline="", encoding="utf-8") as f:
            csv.writer(f, delimiter=";").writerows(rows)
        result = run("--create", "neu.dbf", "--from", "neu.csv", "--csv=;")
        self.assertEqual('zemlak: neu.csv: column "Kunden-Nr." becomes field KUNDEN_NR\n'
                         'zemlak: neu.csv: column "Straße" becomes field STRASSE\n', result.stderr.decode())
        table = dbfread.DBF("neu.dbf", encoding="cp437")
        self.assertEqual(["KUNDEN_NR", "STRASSE", "BETRAG", "DATUM", "AKTIV", "PLZ", "NOTIZ"], table.field_names)
        records = list(table)
        self.assertEqual(["01067", "50667"], [r["PLZ"] for r in records])
        self.assertEqual([12.5, -3.0], [r["BETRAG"] for r in records])
        self.assertEqual("Zeile 1\nZeile 2", records[0]["NOTIZ"])
        write_customers("vorlage.dbf", [])
        write_text("k.csv", "name,betrag\nA,1\n")
        run("--create", "k2", "--from", "k.csv", "--structure-of", "vorlage.dbf")
        self.assertEqual(["A"], [r["NAME"] for r in dbfread.DBF("k2.DBF", encoding="cp437")])
        run("--create", "k2", "--from", "k.csv", expect_status=1)
        self.assertNoLeftovers()

    def test_a_kill_during_a_large_import_leaves_the_old_or_the_new_table(self):
        write_customers("kunden.dbf")
        with open("big.csv", "w", newline="", encoding="utf-8") as f:
            w = csv.writer(f)
            w.writerow(["NAME", "ORT", "BETRAG", "NOTIZ"])
            for i in range(200000):
                w.writerow([f"Kunde {i}", "Köln", f"{i % 1000}.25", "Notiz" if i % 5 == 0 else ""])
        pristine = snapshot(["kunden.dbf", "kunden.dbt"])
        outcomes = {}
        for delay in (0.005, 0.02, 0.04, 0.07, 0.1, 0.3):
            shutil.copy("kunden.dbf", "k.dbf")
            shutil.copy("kunden.dbt", "k.dbt")
            process = subprocess.Popen([ZEMLAK, "--append-from", "big.csv", "k.dbf"],
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            process.send_signal(signal.SIGKILL)
            process.wait()
            out = run("--structure", "k.dbf")
            count = int(out.stdout.decode().split("Records:")[1].split()[0])
            self.assertIn(count, (len(CUSTOMERS), len(CUSTOMERS) + 200000))
            if count == len(CUSTOMERS):
                self.assertEqual(list(pristine.values()), list(snapshot(["k.dbf", "k.dbt"]).values()))
            self.assertEqual(len(CUSTOMERS) + (0 if count == len(CUSTOMERS) else 200000),
                             len(dbfread.DBF("k.dbf", encoding="cp437").records) +
                             len(dbfread.DBF("k.dbf", encoding="cp437").deleted))
            outcomes[count] = outcomes.get(count, 0) + 1
            self.assertNoLeftovers()
        print(f"[ figures  ] kills of a 200000-row import: {outcomes}", file=sys.stderr)


if __name__ == "__main__":
    ZEMLAK = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
