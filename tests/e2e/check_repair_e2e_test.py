"""--check and --repair with the real build/zemlak on damaged tables: tables python3-dbf
wrote, damaged by hand one way at a time and several ways at once (cut short, wrong
counts, a lost terminator, invalid values, memo pointers past the end or shared, texts
without end mark, a memo file cut short or missing). --check's report by kind, its
exit status and its JSON; --repair's copy read back by dbfread and python3-dbf, the
original byte for byte as it was, the copy checked sound. A memo file whose one
unterminated text fifty records share: COPY TO and PACK write no more than it holds.
The grid under tmux shows invalid values as their bytes in yellow, and F10 walks to
them."""

import json
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest

import dbf
import dbfread

from tmux_harness import TmuxSession

BINARY = os.environ["ZEMLAK_BINARY"]
FIELDS = "NAME C(20); ORT C(15); BETRAG N(10,2); DATUM D; AKTIV L; NOTIZ M"
ROWS = [
    ("Müller", "Köln", 1250.5, (2026, 1, 5), True, "Stammkunde seit 1998.\r\nZahlt pünktlich."),
    ("Schmidt", "Düsseldorf", -30.0, (1999, 12, 31), False, "Rückruf am Montag."),
    ("Weiß", "München", 0.0, None, True, "x" * 1500),
    ("Bäcker", "Nürnberg", 99999.99, (2005, 3, 7), False, "Lieferung frei Haus."),
    ("Özdemir", "Graz", 7.25, (2026, 12, 23), True, "Zahlt bar."),
    ("Huber", "Linz", 12.0, (2010, 6, 1), False, ""),
]
HEADER = 32 * 7 + 1       # six fields
REC_LEN = 1 + 20 + 15 + 10 + 8 + 1 + 10
AT = {"BETRAG": 36, "DATUM": 46, "AKTIV": 54, "NOTIZ": 55}  # offsets within a record


def write_table(path, rows=ROWS):
    table = dbf.Table(str(path), FIELDS, codepage="cp437", dbf_type="db3")
    table.open(dbf.READ_WRITE)
    for name, place, amount, date, active, memo in rows:
        table.append((name, place, amount, dbf.Date(*date) if date else None, active, memo))
    table.close()


def memo_path(directory, stem):
    return next(p for p in pathlib.Path(directory).iterdir()
                if p.stem == stem and p.suffix.lower() == ".dbt")


def record_at(n, field=None):
    return HEADER + (n - 1) * REC_LEN + (AT[field] if field else 0)


def put(data, n, field, value):
    at = record_at(n, field)
    data[at:at + len(value)] = value


def pointer(data, n):
    at = record_at(n, "NOTIZ")
    return int(bytes(data[at:at + 10]).strip() or b"0")


def set_pointer(data, n, block):
    put(data, n, "NOTIZ", str(block).rjust(10).encode() if block else b" " * 10)


def text_end(memo, block):
    """The offset of the end mark of the text at `block`."""
    return memo.index(b"\x1a", block * 512)


# Damage of the table file: name -> (function of the table's bytes, of the memo's bytes).
def cut_inside_record(table, memo):
    del table[record_at(4) + 30:]


def cut_after_record(table, memo):
    del table[record_at(5):]


def count_too_high(table, memo):
    struct.pack_into("<I", table, 4, 9)


def terminator_lost(table, memo):
    table[HEADER - 1] = 0x20


def invalid_values(table, memo):
    put(table, 1, "BETRAG", b"**********")
    put(table, 2, "BETRAG", b"\0" * 10)
    put(table, 3, "BETRAG", b"     1.E+3")
    put(table, 4, "DATUM", b"00000000")
    put(table, 5, "DATUM", b"24/01/20")
    put(table, 6, "AKTIV", b"X")


def pointer_past_end(table, memo):
    set_pointer(table, 2, 999)


def shared_text(table, memo):
    set_pointer(table, 5, pointer(table, 1))


def unterminated_text(table, memo):
    at = text_end(memo, pointer(table, 3))
    memo[at:at + 2] = b"yy"


def memo_cut_short(table, memo):
    del memo[pointer(table, 3) * 512 + 700:]


class CheckRepairTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_repair_"))
        write_table(self.dir / "kunden.dbf")
        self.memo = memo_path(self.dir, "kunden")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def zemlak(self, *args, status=0):
        run = subprocess.run([BINARY, *args], cwd=self.dir, capture_output=True, text=True)
        self.assertEqual(run.returncode, status, f"zemlak {args}: {run.stdout}{run.stderr}")
        return run

    def damage(self, *damages, memo_missing=False):
        table = bytearray((self.dir / "kunden.dbf").read_bytes())
        memo = bytearray(self.memo.read_bytes())
        for d in damages:
            d(table, memo)
        (self.dir / "kunden.dbf").write_bytes(bytes(table))
        self.memo.write_bytes(bytes(memo))
        if memo_missing:
            self.memo.unlink()

    def files(self):
        return {p.name: p.read_bytes() for p in self.dir.iterdir() if p.is_file()}

    def kinds(self, report):
        """The headings of a report: kind -> the heading's count text."""
        return {line.split(":")[0].split(" ")[0]: line.split(": ", 1)[1]
                for line in report.splitlines() if not line.startswith(" ") and ": " in line}

    def repair(self, *options, status=0):
        out = self.dir / "out"
        shutil.rmtree(out, ignore_errors=True)
        out.mkdir()
        before = self.files()
        run = self.zemlak("--repair", "kunden.dbf", "--to", "out/kunden.dbf", *options,
                          status=status)
        self.assertEqual(before, self.files(), "the original files are untouched")
        self.assertEqual([], [p.name for p in out.iterdir() if p.name.startswith("@")])
        return run

    def read_copy(self):
        """The copy read by both peers (a memo field without text as ""); the rows as
        dbfread gives them."""
        path = str(self.dir / "out" / "kunden.dbf")
        rows = list(dbfread.DBF(path, encoding="cp437", char_decode_errors="strict"))
        for row in rows:
            row["NOTIZ"] = row["NOTIZ"] or ""
        table = dbf.Table(path)
        table.open(dbf.READ_ONLY)
        peer = [[record[f] for f in table.field_names] for record in table]
        table.close()
        self.assertEqual(len(rows), len(peer))
        for row, other in zip(rows, peer):
            self.assertEqual(row["NAME"], other[0].rstrip())
            self.assertEqual(row["NOTIZ"], other[5] or "")
        return rows

    # name, damages, memo file missing, kinds with their heading, lines, exit status
    CASES = [
        ("cut inside a record", [cut_inside_record], False,
         {"header": "2 problems, 1 loses data when mended", "memo": "no problems"},
         ["the header says 6 records, the file holds 3",
          "the file ends inside record 4 (30 of 65 bytes); a repair leaves it out"], 3),
        ("cut after a record", [cut_after_record], False,
         {"header": "2 problems", "memo": "no problems"},
         ["the header says 6 records, the file holds 4",
          "the end mark 0x1A after the last record is missing"], 1),
        ("count too high", [count_too_high], False, {"header": "1 problem"},
         ["the header says 9 records, the file holds 6"], 1),
        ("terminator lost", [terminator_lost], False, {"header": "1 problem"},
         ["the terminator 0x0D after the field descriptors is missing"], 1),
        ("invalid values", [invalid_values], False,
         {"records": "6 problems, 6 lose data when mended"},
         ['record 1 field BETRAG: "**********" is not a valid number',
          'record 2 field BETRAG: "\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00" is not a '
          'valid number',
          'record 3 field BETRAG: "     1.E+3" is not a valid number',
          'record 4 field DATUM: "00000000" is not a valid date',
          'record 5 field DATUM: "24/01/20" is not a valid date',
          'record 6 field AKTIV: "X" is not a valid logical'], 3),
        ("memo pointer past the end", [pointer_past_end], False, {"memo": "1 problem"},
         ["record 2 field NOTIZ: memo block 999 lies past the end of the memo file"], 1),
        ("shared memo text", [shared_text], False, {"memo": "1 problem"},
         ["record 5 field NOTIZ: shares memo block 1 with record 1 field NOTIZ"], 1),
        ("text without end mark", [unterminated_text], False, {"memo": "1 problem"},
         ["record 3 field NOTIZ: the text at block 3 has no end mark before block 6, where "
          "the text of record 4 field NOTIZ starts"], 1),
        ("memo file cut short", [memo_cut_short], False, {"memo": "5 problems"},
         ["record 4 field NOTIZ: memo block 6 lies past the end of the memo file (5 blocks)",
          "record 3 field NOTIZ: the text at block 3 has no end mark before the end of the "
          "memo file",
          "the next free block 9 lies past the end of the file (5 blocks)"], 1),
        ("memo file missing", [], True, {"memo": "6 problems, 6 lose data when mended"},
         ["record 1 field NOTIZ: its text (block 1) is lost: the memo file is missing",
          "note: kunden.dbt is missing: 6 texts are lost"], 3),
        ("all at once", [count_too_high, terminator_lost, invalid_values, pointer_past_end,
                         shared_text, unterminated_text], False,
         {"header": "2 problems", "records": "6 problems, 6 lose data when mended",
          "memo": "3 problems"},
         ["the terminator 0x0D after the field descriptors is missing",
          "the header says 9 records, the file holds 6",
          'record 6 field AKTIV: "X" is not a valid logical',
          "record 2 field NOTIZ: memo block 999 lies past the end of the memo file (9 blocks)",
          "record 5 field NOTIZ: shares memo block 1 with record 1 field NOTIZ",
          "record 3 field NOTIZ: the text at block 3 has no end mark before block 6, where the "
          "text of record 4 field NOTIZ starts"], 3),
    ]

    def test_a_sound_table_passes_the_check(self):
        self.assertEqual("no problems found in kunden.dbf\n",
                         self.zemlak("--check", "kunden.dbf").stdout)
        report = json.loads(self.zemlak("--check", "kunden.dbf", "--json").stdout)
        self.assertEqual((0, 0), (report["status"], report["problems"]))

    def test_the_check_reports_each_damage_by_kind(self):
        for name, damages, missing, kinds, lines, status in self.CASES:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.damage(*damages, memo_missing=missing)
                before = self.files()
                run = self.zemlak("--check", "kunden.dbf", status=status)
                self.assertEqual(before, self.files())
                self.assertEqual(kinds, self.kinds(run.stdout))
                shown = [line.strip() for line in run.stdout.splitlines()]
                for line in lines:
                    self.assertTrue(any(s.startswith(line) for s in shown), f"{line!r} in\n{run.stdout}")
                report = json.loads(self.zemlak("--check", "kunden.dbf", "--json",
                                                status=status).stdout)
                self.assertEqual(status, report["status"])
                self.assertEqual(sum(k["count"] for k in report["kinds"].values()),
                                 report["problems"])
                for kind, heading in kinds.items():
                    count = 0 if heading.startswith("no ") else int(heading.split()[0])
                    self.assertEqual(count, report["kinds"][kind]["count"])
                losing = [p for k in report["kinds"].values() for p in k["problems"]
                          if p["class"] == 3]
                self.assertTrue(all("record" in p for p in losing), losing)

    def test_the_repair_writes_a_sound_copy(self):
        for name, damages, missing, kinds, lines, status in self.CASES:
            with self.subTest(name):
                self.tearDown()
                self.setUp()
                self.damage(*damages, memo_missing=missing)
                run = self.repair("--blank-invalid")
                self.assertIn("check of out/kunden.dbf:", run.stdout)
                self.assertTrue(run.stdout.endswith("no problems found in out/kunden.dbf\n"),
                                run.stdout)
                self.assertEqual("no problems found in out/kunden.dbf\n",
                                 self.zemlak("--check", "out/kunden.dbf").stdout)
                rows = self.read_copy()
                names = [r["NAME"] for r in rows]
                self.assertEqual([r[0] for r in ROWS][:len(rows)], names)
                texts = {r["NAME"]: r["NOTIZ"] for r in rows}
                if missing:
                    self.assertEqual({""}, set(texts.values()))
                elif name in ("shared memo text", "all at once"):
                    self.assertEqual(ROWS[0][5], texts["Özdemir"])
                    self.assertEqual(ROWS[0][5], texts["Müller"])
                elif name == "memo file cut short":
                    self.assertEqual("x" * 700, texts["Weiß"])
                    self.assertEqual("", texts["Bäcker"])
                elif name == "text without end mark":
                    self.assertEqual("x" * 1500 + "yy", texts["Weiß"])
                elif name != "memo pointer past the end":
                    self.assertEqual(dict((r[0], r[5]) for r in ROWS[:len(rows)] if r[0] != "Weiß"),
                                     {k: v for k, v in texts.items() if k != "Weiß"})

    def test_the_repair_keeps_invalid_values_unless_asked(self):
        self.damage(invalid_values)
        run = self.repair(status=3)
        self.assertIn("records: 6 problems, 6 lose data when mended", run.stdout)
        self.assertIn("check of out/kunden.dbf:\nrecords: 6 problems, 6 lose data when mended",
                      run.stdout)
        self.assertEqual("zemlak: out/kunden.dbf: 6 problems\n", run.stderr)
        original = (self.dir / "kunden.dbf").read_bytes()
        copy = (self.dir / "out" / "kunden.dbf").read_bytes()
        self.assertEqual(original[HEADER:HEADER + 6 * REC_LEN], copy[HEADER:HEADER + 6 * REC_LEN])
        run = self.repair("--blank-invalid")
        self.assertIn("records: 6 changes, 6 lose data when mended", run.stdout)
        self.assertIn('record 5 field DATUM: "24/01/20" is blanked', run.stdout)
        rows = self.read_copy()
        self.assertEqual([None, None, None, None, None], [r["BETRAG"] for r in rows[:3]] +
                         [r["DATUM"] for r in rows[3:5]])
        self.assertIsNone(rows[5]["AKTIV"])

    def test_the_repair_rebuilds_the_indexes_beside_the_copy(self):
        self.zemlak("--create-index", "NAME.NDX", "--key", "UPPER(NAME)", "kunden.dbf")
        self.damage(count_too_high, shared_text)
        run = self.repair("--index", "NAME.NDX")
        self.assertIn("NAME.NDX: rebuilt from NAME.NDX", run.stdout)
        self.assertTrue(run.stdout.endswith("no problems found in out/kunden.dbf, "
                                            "out/NAME.NDX\n"), run.stdout)
        self.assertEqual("no problems found in out/kunden.dbf, out/NAME.NDX\n",
                         self.zemlak("--check", "out/kunden.dbf", "out/NAME.NDX").stdout)
        self.zemlak("--repair", "kunden.dbf", "--to", "kopie.dbf", "--index", "NAME.NDX",
                    status=2)

    def test_usage_errors(self):
        for args, problem in [
                (["--repair", "kunden.dbf"], "--repair needs TABLE and --to OUT"),
                (["--repair", "kunden.dbf", "--to", "kunden.dbf"],
                 "--to OUT must not name TABLE or its memo file"),
                (["--repair", "kunden.dbf", "--to", "x.dbf", "--pack"], "give one command only"),
                (["--check", "kunden.dbf", "--repair"], "give one command only"),
                (["--pack", "kunden.dbf", "--json"], "unknown option --json"),
                (["--structure", "--json", "kunden.dbf"], "unknown option --json")]:
            with self.subTest(args):
                run = self.zemlak(*args, status=2)
                self.assertEqual(f"zemlak: {problem} (see zemlak --help)\n", run.stderr)

    def test_copies_never_grow(self):
        """Fifty records share one text that runs without end mark to the end of a 10 MB
        memo file: COPY TO and PACK copy it once (before: fifty times, 500 MB), and in the
        copy all fifty share it as before."""
        shutil.rmtree(self.dir)
        self.dir.mkdir()
        write_table(self.dir / "gross.dbf",
                    [(f"Kunde {i}", "Ulm", float(i), None, i % 2 == 0, "") for i in range(1, 51)])
        table = bytearray((self.dir / "gross.dbf").read_bytes())
        for n in range(1, 51):
            set_pointer(table, n, 1)
        (self.dir / "gross.dbf").write_bytes(bytes(table))
        text = (b"Zeile eines langen Textes\r\n" * 400000)[:10 * 1024 * 1024 - 512 - 100]
        memo = struct.pack("<I", 1 + (len(text) + 511) // 512).ljust(512, b"\0") + text
        memo_path(self.dir, "gross").write_bytes(memo)
        blocks = (len(memo) + 511) // 512
        self.zemlak("--copy-to", "kopie.dbf", "gross.dbf")
        self.zemlak("--pack", "gross.dbf")
        for name in ("kopie", "gross"):
            with self.subTest(name):
                self.assertLessEqual(memo_path(self.dir, name).stat().st_size, blocks * 512)
                copied = bytearray((self.dir / f"{name}.dbf").read_bytes())
                self.assertEqual({1}, {pointer(copied, n) for n in range(1, 51)})
                first = next(iter(dbfread.DBF(str(self.dir / f"{name}.dbf"), encoding="cp437")))
                self.assertTrue(text.decode("cp437") == first["NOTIZ"])


class GridMarksTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_marks_"))
        write_table(self.dir / "kunden.dbf")
        table = bytearray((self.dir / "kunden.dbf").read_bytes())
        invalid_values(table, None)
        (self.dir / "kunden.dbf").write_bytes(bytes(table))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_invalid_values_show_as_their_bytes_in_yellow(self):
        with TmuxSession([BINARY, "kunden.dbf"], self.dir, "marks") as t:
            t.wait_text("Özdemir")
            lines = t.lines()
            cells = t.cells()
            row = {n: next(i for i, line in enumerate(lines) if ROWS[n - 1][0] in line)
                   for n in range(1, 7)}
            column = {"BETRAG": lines[row[1]].index("**********"),
                      "DATUM": lines[row[4]].index("00000000")}
            column["AKTIV"] = column["DATUM"] + 9
            self.assertEqual("24/01/20", lines[row[5]][column["DATUM"]:column["DATUM"] + 8])
            self.assertEqual("     1.E+3", lines[row[3]][column["BETRAG"]:column["BETRAG"] + 10])
            self.assertEqual("·" * 10, lines[row[2]][column["BETRAG"]:column["BETRAG"] + 10])
            self.assertEqual("X", lines[row[6]][column["AKTIV"]])
            marked = {(1, "BETRAG"), (2, "BETRAG"), (3, "BETRAG"), (4, "DATUM"), (5, "DATUM"),
                      (6, "AKTIV")}
            for n in range(1, 7):
                for field, width in (("BETRAG", 10), ("DATUM", 8), ("AKTIV", 1)):
                    colours = {cells[row[n]][x][1] for x in range(column[field], column[field] + width)}
                    with self.subTest(record=n, field=field):
                        if (n, field) in marked:
                            self.assertEqual({11}, colours)   # bright yellow
                        else:
                            self.assertNotIn(11, colours)
            # The valid date of record 1 shows as a date.
            self.assertEqual("05.01.26", lines[row[1]][column["DATUM"]:column["DATUM"] + 8])
            # F10 "Nächster ungültiger Wert" from record 1's NAME: record 1's BETRAG.
            t.send("F10")
            t.wait_text("Nächster ungültiger Wert")
            t.send("N")
            t.wait_for(lambda s: "Nächster" not in s, "the menu closed")
            t.wait_for(lambda s: t.display("#{cursor_x}") == str(column["BETRAG"]), "the cursor")
            for n in (2, 3, 4):
                t.send("F10")
                t.wait_text("Nächster ungültiger Wert")
                t.send("N")
                t.wait_for(lambda s: (s.split("\n") + [""] * 25)[24][43:59].startswith(f"{n}/6"),
                           f"record {n}")
            self.assertEqual(str(column["DATUM"]), t.display("#{cursor_x}"))
            # Typing replaces the invalid date as any value.
            t.send_text("010221")
            t.send("Enter")
            t.wait_for(lambda s: "01.02.21" in s, "the new date")
            self.assertEqual(0, t.leave_viewer())
        rows = list(dbfread.DBF(str(self.dir / "kunden.dbf"), encoding="cp437",
                                raw=True))
        self.assertEqual(b"20210201", rows[3]["DATUM"])
        self.assertEqual(b"24/01/20", rows[4]["DATUM"])


if __name__ == "__main__":
    unittest.main()
