"""Tables written under other code pages, with the real build/zemlak: python3-dbf writes
them in code pages 1252 and 850 (with the language-driver byte it sets), and a code page
437 table carries a .cpg file that outweighs a wrong language-driver byte. Under tmux the
grid shows their umlauts, the search finds "MÜLLER" for "müller", a cell edit stores the
table's own bytes and nothing else, and a field holding "€" shows the placeholder and
refuses edits. The command line names the code page in --structure, and --copy-to
--encoding utf-8 writes what python3-dbf decodes; every table of ours is checked against
Python's codecs that way."""

import codecs
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import unittest

import dbf

from tmux_harness import PICKER_TITLE as TITLE, TmuxSession  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
PLACEHOLDER = "♦"
ROWS = [("Schmidt", "Köln"), ("MÜLLER", "Düsseldorf"), ("Größe", "Straße"), ("Huber", "Ulm")]
EURO = ("Preis 10 €", "Bonn")
HEADER_LEN = 32 + 2 * 32 + 1
REC_LEN = 1 + 20 + 15
LANGUAGE_DRIVER = 29


def write_table(path, codepage, rows):
    table = dbf.Table(str(path), "NAME C(20); ORT C(15)", dbf_type="db3", codepage=codepage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()


def read_table(path, codepage):
    table = dbf.Table(str(path), codepage=codepage)
    table.open(dbf.READ_ONLY)
    try:
        return [tuple(field.rstrip() for field in record) for record in table]
    finally:
        table.close()


def raw_table(path, field_bytes):
    """A one-field table (C of len(field_bytes)) with one record, written byte by byte."""
    header = struct.pack("<B3BIHH20x", 3, 126, 1, 1, 1, 32 + 32 + 1, 1 + len(field_bytes))
    field = b"ALL".ljust(11, b"\0") + b"C" + bytes(4) + bytes([len(field_bytes), 0]) + bytes(14)
    path.write_bytes(header + field + b"\r" + b" " + field_bytes + b"\x1a")


def zemlak(cwd, *args):
    return subprocess.run([BINARY, *args], cwd=cwd, capture_output=True)


class CodePageTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_cp_"))
        write_table(self.dir / "w1252.dbf", "cp1252", ROWS + [EURO])
        write_table(self.dir / "d850.dbf", "cp850", ROWS)
        write_table(self.dir / "d437.dbf", "cp437", ROWS)
        # The language-driver byte claims 1252; the .cpg file (upper case) knows better.
        data = bytearray((self.dir / "d437.dbf").read_bytes())
        data[LANGUAGE_DRIVER] = 0x03
        (self.dir / "d437.dbf").write_bytes(bytes(data))
        (self.dir / "D437.CPG").write_text("437\n")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def start(self, table, *options):
        t = TmuxSession([BINARY, *options, table], self.dir, self.id().split(".")[-1])
        t.wait_text("Schmidt")
        return t

    def leave_from_cell(self, t):
        """Esc in the cell editor ends the edit and, handed on, the grid."""
        t.send("Escape")
        t.wait_text(TITLE)
        t.send("Escape")
        self.assertEqual(t.exit_status(), 0)

    def status(self, t, rec_no, count):
        want = f"{rec_no}/{count}".ljust(16)
        t.wait_for(lambda s: (s.split("\n") + [""] * 25)[24][43:59] == want, f"status {want!r}")

    def test_the_grid_shows_the_umlauts_of_each_code_page(self):
        for table in ("w1252.dbf", "d850.dbf", "d437.dbf"):
            with self.subTest(table=table):
                before = (self.dir / table).read_bytes()
                with self.start(table) as t:
                    rows = t.lines()
                    for i, (name, ort) in enumerate(ROWS):
                        self.assertEqual(rows[4 + i][1:37], f"{name:<20}│{ort:<15}")
                    self.assertEqual(t.leave_viewer(), 0)
                self.assertEqual((self.dir / table).read_bytes(), before)

    def test_search_for_small_letters_finds_capitals(self):
        for table in ("w1252.dbf", "d850.dbf"):
            with self.subTest(table=table), self.start(table) as t:
                count = len(read_table(self.dir / table, None))
                self.status(t, 1, count)
                t.send("F10", "f")
                t.wait_text("Suche")
                t.send_text("müller")
                t.send("Enter")
                t.send_text("name")
                t.send("Enter")
                self.status(t, 2, count)
                self.assertEqual(t.leave_viewer(), 0)

    def test_typing_stores_the_bytes_of_the_tables_code_page(self):
        path = self.dir / "w1252.dbf"
        before = path.read_bytes()
        with self.start("w1252.dbf") as t:
            t.send("C-y")  # record 1, column NAME, blanked
            t.send_text("Grüße")
            t.send("Enter")
            t.wait_for(lambda s: s.split("\n")[4][1:21] == "Grüße".ljust(20), "the new value")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(read_table(path, "cp1252")[0], ("Grüße", "Köln"))
        after = path.read_bytes()
        field = HEADER_LEN + 1
        self.assertEqual(after[field:field + 20], "Grüße".encode("cp1252").ljust(20))
        changed = [i for i in range(len(after)) if after[i] != before[i]]
        self.assertTrue(changed)
        for i in changed:
            self.assertTrue(1 <= i <= 3 or field <= i < field + 20, i)

    def test_the_euro_sign_shows_and_edits(self):
        path = self.dir / "w1252.dbf"
        before = path.read_bytes()
        with self.start("w1252.dbf") as t:
            t.send("C-PageDown")
            self.status(t, 5, 5)
            row = next(line for line in t.lines() if "Preis 10" in line)
            self.assertEqual(row[1:21], "Preis 10 €".ljust(20))
            t.send("End")
            t.send_text("€")
            t.send("Enter")
            t.wait_text("Preis 10 €€")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(read_table(path, "cp1252")[4], ("Preis 10 €€", "Bonn"))
        after = path.read_bytes()
        field = HEADER_LEN + 4 * REC_LEN + 1
        changed = [i for i in range(len(after)) if after[i] != before[i]]
        self.assertEqual(changed[-1], field + len("Preis 10 €"))
        for i in changed:
            self.assertTrue(1 <= i <= 3 or i == field + len("Preis 10 €"), i)

    def test_a_byte_the_code_page_leaves_undefined_locks_its_field(self):
        path = self.dir / "undefined.dbf"
        raw_table(path, b"A\x81B".ljust(8))
        data = bytearray(path.read_bytes())
        data[LANGUAGE_DRIVER] = 0x03
        path.write_bytes(bytes(data))
        before = path.read_bytes()
        with TmuxSession([BINARY, "undefined.dbf"], self.dir, "undefined") as t:
            t.wait_text("A" + PLACEHOLDER + "B")
            t.send_text("x")
            t.wait_text("nicht darstellbare Zeichen")
            t.send("Delete")
            self.leave_from_cell(t)
        self.assertEqual(path.read_bytes(), before)

    def test_a_typed_character_without_a_form_in_the_table_is_refused(self):
        path = self.dir / "d850.dbf"
        before = path.read_bytes()
        with self.start("d850.dbf", "--codepage", "1252") as t:
            t.send_text("α")  # code page 437 has it, code page 1252 has not
            t.wait_text("Zeichen fehlt in der Codepage der Tabelle")
            self.leave_from_cell(t)
        self.assertEqual(path.read_bytes(), before)

    def test_memo_texts_edit_in_the_tables_code_page(self):
        path = self.dir / "memo.dbf"
        table = dbf.Table(str(path), "NAME C(20); NOTIZ M", dbf_type="db3", codepage="cp1252")
        table.open(dbf.READ_WRITE)
        table.append(("Schmidt", "Lieferung nach Köln"))
        table.append(("Huber", "Rabatt 10 €"))
        table.close()
        memo = next(p for p in self.dir.iterdir() if p.name.lower() == "memo.dbt")
        with self.start("memo.dbf") as t:
            t.send("F6")
            t.wait_text("Lieferung nach Köln")
            t.send_text("Grüße ")
            t.send("C-w")
            t.wait_for(lambda s: "Speichern" not in s, "the editor gone")
            t.send("Down")
            self.status(t, 2, 2)
            after_first = memo.read_bytes()
            t.send("F6")
            t.wait_text("Rabatt 10 €")
            t.send_text("„")
            t.send("End")
            t.send_text("“")
            t.send("C-w")
            t.wait_for(lambda s: "Speichern" not in s, "the editor gone")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertNotEqual(memo.read_bytes(), after_first)
        self.assertEqual([r[1] for r in read_table(path, "cp1252")],
                         ["Grüße Lieferung nach Köln", "„Rabatt 10 €“"])

    def test_structure_names_the_code_page_and_where_it_came_from(self):
        data = bytearray((self.dir / "d850.dbf").read_bytes())
        data[LANGUAGE_DRIVER] = 0x7A
        (self.dir / "odd.dbf").write_bytes(bytes(data))
        shutil.copy(self.dir / "d850.dbf", self.dir / "bom.dbf")
        (self.dir / "Bom.Cpg").write_bytes(b"\xef\xbb\xbfANSI 1252\r\n")
        cases = [
            (["w1252.dbf"], "1252 (language driver 0x03)"),
            (["d850.dbf"], "850 (language driver 0x02)"),
            (["d437.dbf"], "437 (D437.CPG)"),
            (["--codepage", "cp852", "d437.dbf"], "852 (--codepage)"),
            (["odd.dbf"], "437 (default; unknown language driver 0x7A)"),
            (["bom.dbf"], "1252 (Bom.Cpg)"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                result = zemlak(self.dir, "--structure", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(f"Code page:   {line}\n", result.stdout.decode())

    def test_unknown_code_page_names_are_errors(self):
        (self.dir / "w1252.cpg").write_text("EBCDIC 037")
        cases = [
            (["--structure", "--codepage", "cp999", "d850.dbf"], b"unknown code page cp999"),
            (["--codepage", "klingon", "d850.dbf"], b"unknown code page klingon"),
            (["--structure", "w1252.dbf"], b"w1252.cpg names no known code page"),
            (["--copy-to", "x.txt", "--sdf", "--encoding", "latin9", "d850.dbf"],
             b"--encoding takes utf-8"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = zemlak(self.dir, *args)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
                self.assertEqual(result.stdout, b"")

    def test_the_viewer_ends_on_an_unknown_cpg_name(self):
        (self.dir / "W1252.CPG").write_text("EBCDIC 037")
        before = (self.dir / "w1252.dbf").read_bytes()
        with TmuxSession([BINARY, "w1252.dbf"], self.dir, "unknown_cpg") as t:
            t.wait_text("Die Codepage der Datei w1252.dbf ist unbekannt.")
            t.wait_text("*** ZEMLAK beendet. ***")
            self.assertEqual(t.exit_status(), 0)
        self.assertEqual((self.dir / "w1252.dbf").read_bytes(), before)

    def test_copy_to_utf8_writes_what_the_peer_decodes(self):
        for table, codepage in (("w1252.dbf", "cp1252"), ("d850.dbf", "cp850")):
            for form in ("--sdf", "--delimited"):
                with self.subTest(table=table, form=form):
                    result = zemlak(self.dir, "--copy-to", "out.txt", form, "--encoding", "utf-8",
                                    table)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    records = read_table(self.dir / table, codepage)
                    if form == "--sdf":
                        want = "".join(f"{n:<20}{o:<15}\r\n" for n, o in records)
                    else:
                        want = "".join(f'"{n}","{o}"\r\n' for n, o in records)
                    self.assertEqual((self.dir / "out.txt").read_bytes().decode("utf-8"), want)
                    result = zemlak(self.dir, "--copy-to", "raw.txt", form, table)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    raw = (self.dir / "raw.txt").read_bytes()
                    self.assertEqual(raw, want.encode(codepage) + b"\x1a")

    def test_every_code_page_table_matches_pythons_codecs(self):
        every_byte = bytes(range(0x20, 0x100))
        raw_table(self.dir / "all.dbf", every_byte)

        def undefined_as_c1(error):
            return "".join(chr(b) for b in error.object[error.start:error.end]), error.end

        codecs.register_error("zemlak_c1", undefined_as_c1)
        for codepage in ("cp437", "cp850", "cp852", "cp1250", "cp1251", "cp1252"):
            with self.subTest(codepage=codepage):
                result = zemlak(self.dir, "--codepage", codepage, "--copy-to", "all.txt", "--sdf",
                                "--encoding", "utf-8", "all.dbf")
                self.assertEqual(result.returncode, 0, result.stderr)
                got = (self.dir / "all.txt").read_bytes().decode("utf-8")
                self.assertEqual(got, every_byte.decode(codepage, "zemlak_c1") + "\r\n")


if __name__ == "__main__":
    unittest.main()
