"""The screen is the terminal's, with the real build/zemlak under tmux. Size: at 80x24 the
status line and its messages are on the last row, 120x40 shows more records and more
fields, a resize lays the screen out anew at once and keeps the current record and
column. Characters: tables written by python3-dbf in code pages 1252 (with "€" and „…“)
and 1251, and by ogr2ogr in UTF-8 with its .cpg file, show their characters; a cell
typed with "€", Cyrillic and umlauts is read back by python3-dbf and dbfread with only
that field changed; a UTF-8 field keeps its bytes' width. Under LANG=C the placeholder
shows what the terminal cannot, and the field still takes what can be typed. A table
without a code page mark: --structure names the code page its letters suggest."""

import os
import pathlib
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import dbf
import dbfread

from tmux_harness import TmuxSession, as_reader  # noqa: E402

BINARY = os.environ["ZEMLAK_BINARY"]
LANGUAGE_DRIVER = 29


def write_table(path, spec, codepage, rows):
    table = dbf.Table(str(path), spec, dbf_type="db3", codepage=codepage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    table.close()


def read_dbf(path, codepage):
    table = dbf.Table(str(path), codepage=codepage)
    table.open(dbf.READ_ONLY)
    try:
        return [tuple(str(v).rstrip() for v in record) for record in table]
    finally:
        table.close()


def read_dbfread(path, encoding):
    return [tuple(str(v).rstrip() for v in r.values())
            for r in dbfread.DBF(str(path), encoding=encoding)]


# The VT100 line-drawing set as tmux keeps it: what each of its letters draws.
_LINE_DRAWING = dict(zip("qxlkmjtuwvn`a", "─│┌┐└┘├┤┬┴┼♦▒"))
_SGR = re.compile(r"\x1b\[[0-9;]*m")


def drawn_screen(t):
    """The pane's text with what was drawn through the line-drawing set (between SO and
    SI) shown as the characters it stands for."""
    out, line_drawing = [], False
    for ch in _SGR.sub("", t.capture("-e")):
        if ch in "\x0e\x0f":
            line_drawing = ch == "\x0e"
        elif line_drawing and ch != "\n":
            out.append(_LINE_DRAWING.get(ch, ch))
        else:
            if ch == "\n":
                line_drawing = False
            out.append(ch)
    return "".join(out)


def changed_bytes(before, after):
    """Offsets whose bytes differ, the header's date of last update (1..3) left out."""
    return [i for i in range(len(after)) if after[i] != before[i] and not 1 <= i <= 3]


def record_offset(path, record, field_offset=0):
    """Where `record` (0-based) begins in the table, plus `field_offset` past its flag."""
    data = path.read_bytes()
    header_len, record_len = struct.unpack("<HH", data[8:12])
    return header_len + record * record_len + 1 + field_offset


class Session:
    """The viewer on one table in a private directory."""

    def __init__(self, test, table, columns=80, rows=25, locale="C.UTF-8", reader=False):
        argv = [BINARY, table]
        if reader:
            argv = as_reader(*argv)
        self.t = TmuxSession(argv, test.dir, test.id().split(".")[-1], columns=columns,
                             rows=rows, locale=locale)

    def __enter__(self):
        return self.t

    def __exit__(self, *exc):
        self.t.close()


class SizeTest(unittest.TestCase):
    RECORDS = 60

    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_size_"))
        write_table(self.dir / "kunden.dbf",
                    "NAME C(20); ORT C(15); STRASSE C(25); TELEFON C(15); NOTIZ C(30)",
                    "cp437",
                    [(f"Kunde {i}", f"Ort {i}", f"Straße {i}", f"0221 {i:04}", f"Notiz {i}")
                     for i in range(1, self.RECORDS + 1)])

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_80x24_keeps_the_status_line_and_its_messages(self):
        path = self.dir / "kunden.dbf"
        os.chmod(path, 0o444)
        os.chmod(self.dir, 0o755)
        with Session(self, "kunden.dbf", rows=24, reader=True) as t:
            t.wait_status(f"1/{self.RECORDS}")
            lines = t.lines()
            self.assertIn("<F1>:Hilfe", lines[23])
            self.assertTrue(lines[22].startswith("└"))
            t.send_text("x")
            t.wait_for(lambda s: "Datei ist schreibgeschützt" in s.split("\n")[23],
                       "the message on the last row")
            t.send("Right")
            t.wait_status(f"1/{self.RECORDS}")
            self.assertEqual(t.leave_viewer(), 0)

    def test_40_rows_show_more_records_and_120_columns_more_fields(self):
        with Session(self, "kunden.dbf", columns=120, rows=40) as t:
            t.wait_status(f"1/{self.RECORDS}")
            lines = t.lines()
            # 34 data rows between heading and scroll bar, the status line on row 39.
            self.assertIn("Kunde 34 ", lines[37])
            self.assertNotIn("Kunde 35 ", t.screen())
            self.assertIn("NOTIZ", lines[2])
            self.assertIn("<F1>:Hilfe", lines[39])
            self.assertEqual(lines[1], "┌" + "─" * 118 + "┐")
            self.assertEqual(t.leave_viewer(), 0)
        with Session(self, "kunden.dbf") as t:
            t.wait_status(f"1/{self.RECORDS}")
            self.assertNotIn("NOTIZ", t.lines()[2])  # 80 columns have no room for it
            self.assertNotIn("Kunde 20 ", t.screen())
            self.assertEqual(t.leave_viewer(), 0)

    def test_a_resize_keeps_the_current_record_and_column(self):
        with Session(self, "kunden.dbf") as t:
            t.wait_status(f"1/{self.RECORDS}")
            t.send("C-PageDown")
            t.wait_status(f"{self.RECORDS}/{self.RECORDS}")
            t.send("Up", "Up", "Up", "C-Right", "C-Right")
            t.wait_status(f"57/{self.RECORDS}")
            t.wait_for(lambda s: s.split("\n")[2][int(t.display("#{cursor_x}")):].startswith(
                "STRASSE"), "the cursor in the third column")
            before = t.display("#{cursor_y}")
            for columns, rows in ((120, 40), (80, 24), (100, 30), (80, 25)):
                with self.subTest(size=f"{columns}x{rows}"):
                    t.resize(columns, rows)
                    t.wait_status(f"57/{self.RECORDS}")
                    t.wait_for(lambda s: len(s.split("\n")[1].rstrip()) == columns,
                               "the grid's frame across the terminal")
                    screen = t.lines()
                    y = int(t.display("#{cursor_y}"))
                    x = int(t.display("#{cursor_x}"))
                    self.assertIn("Kunde 57 ", screen[y])
                    # The cursor stands in the column STRASSE, where it was.
                    heading = screen[2]
                    self.assertEqual(heading[x:x + 7], "STRASSE")
            self.assertEqual(t.display("#{cursor_y}"), before)
            self.assertEqual(t.leave_viewer(), 0)


class CharacterTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_chars_"))
        write_table(self.dir / "w1252.dbf", "NAME C(20); ORT C(15)", "cp1252",
                    [("Müller", "Köln"), ("Preis 10 €", "„Bonn“"), ("Größe", "Straße")])
        write_table(self.dir / "r1251.dbf", "NAME C(20); ORT C(15)", "cp1251",
                    [("Иванов", "Москва"), ("Петров", "Санкт-Петербург")])
        (self.dir / "in.csv").write_text(
            "NAME,ORT\nMüller,Köln\nИванов,Москва\nPreis 10 €,Bonn\nLanger Name mit Platz,Ulm\n",
            encoding="utf-8")
        # Fields as wide as their longest value (21 and 12 bytes), a .cpg file of "UTF-8".
        subprocess.run(["ogr2ogr", "-f", "ESRI Shapefile", "u8.dbf", "in.csv",
                        "-lco", "ENCODING=UTF-8", "-lco", "RESIZE=YES"], cwd=self.dir,
                       check=True, capture_output=True)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_each_code_page_shows_its_characters(self):
        cases = [("w1252.dbf", ["Müller", "Preis 10 €", "Größe"], "„Bonn“"),
                 ("r1251.dbf", ["Иванов", "Петров"], "Санкт-Петербург"),
                 ("u8.dbf", ["Müller", "Иванов", "Preis 10 €"], "Москва")]
        for table, names, other in cases:
            with self.subTest(table=table):
                before = (self.dir / table).read_bytes()
                with Session(self, table) as t:
                    t.wait_text(names[0])
                    lines = t.lines()
                    for i, name in enumerate(names):
                        self.assertEqual(lines[4 + i][1:1 + len(name)], name)
                    self.assertIn(other, t.screen())
                    self.assertEqual(t.leave_viewer(), 0)
                self.assertEqual((self.dir / table).read_bytes(), before)

    def typed_cell(self, table, record, text, wait):
        """Types `text` in front of the first field of `record` (1-based) and leaves."""
        path = self.dir / table
        before = path.read_bytes()
        with Session(self, table) as t:
            t.wait_status(f"1/{len(read_dbfread(path, 'latin-1'))}")
            for _ in range(record - 1):
                t.send("Down")
            t.send_text(text)
            t.send("Enter")
            t.wait_text(wait)
            self.assertEqual(t.leave_viewer(), 0)
        return before, path.read_bytes()

    def test_a_cell_typed_with_euro_umlauts_and_cyrillic_goes_back_in_the_tables_bytes(self):
        cases = [("w1252.dbf", "cp1252", 1, "€Ää", [("€ÄäMüller", "Köln"),
                                                   ("Preis 10 €", "„Bonn“"),
                                                   ("Größe", "Straße")]),
                 ("r1251.dbf", "cp1251", 2, "Жё", [("Иванов", "Москва"),
                                                  ("ЖёПетров", "Санкт-Петербург")]),
                 ("u8.dbf", "utf-8", 2, "€Жü", [("Müller", "Köln"), ("€ЖüИванов", "Москва"),
                                               ("Preis 10 €", "Bonn"),
                                               ("Langer Name mit Platz", "Ulm")])]
        for table, codepage, record, text, rows in cases:
            with self.subTest(table=table):
                path = self.dir / table
                before, after = self.typed_cell(table, record, text, rows[record - 1][0])
                self.assertEqual(read_dbfread(path, codepage), rows)
                if codepage != "utf-8":
                    self.assertEqual(read_dbf(path, codepage), rows)
                start = record_offset(path, record - 1)
                width = dbfread.DBF(str(path)).fields[0].length
                self.assertTrue(changed_bytes(before, after))
                for i in changed_bytes(before, after):
                    self.assertTrue(start <= i < start + width, i)
                self.assertEqual(len(after), len(before))

    def test_a_utf8_field_keeps_its_byte_width(self):
        path = self.dir / "narrow.dbf"
        write_table(path, "NAME C(6)", "cp437", [("Koln",)])
        (self.dir / "narrow.cpg").write_text("UTF-8")
        before = path.read_bytes()
        with Session(self, "narrow.dbf") as t:
            t.wait_text("Koln")
            t.send("End")
            t.send_text("ü€")  # ü takes two bytes of the six; € three more would not fit
            t.send("Enter")
            t.wait_text("Kolnü")
            self.assertEqual(t.leave_viewer(), 0)
        after = path.read_bytes()
        start = record_offset(path, 0)
        self.assertEqual(after[start:start + 6], "Kolnü".encode("utf-8"))
        self.assertEqual(len(after), len(before))
        self.assertEqual(read_dbfread(path, "utf-8"), [("Kolnü",)])

    def test_a_locale_without_utf8_shows_the_placeholder_and_edits_what_can_be_typed(self):
        path = self.dir / "w1252.dbf"
        before = path.read_bytes()
        with Session(self, "w1252.dbf", locale="C") as t:
            shown = lambda: drawn_screen(t).split("\n")  # noqa: E731
            t.wait_for(lambda s: "M♦ller" in drawn_screen(t), "ü as the placeholder")
            lines = shown()
            self.assertIn("Preis 10 ♦", lines[5])  # nor has ASCII a €
            self.assertEqual(lines[1][:3], "┌──")  # frames through the line-drawing set
            self.assertIn("│ 1/3", lines[24])
            t.send_text("X")
            t.send("Enter")
            t.wait_for(lambda s: "XM♦ller" in drawn_screen(t), "the field edited")
            self.assertEqual(t.leave_viewer(), 0)
        self.assertEqual(read_dbf(path, "cp1252")[0], ("XMüller", "Köln"))
        start = record_offset(path, 0)
        for i in changed_bytes(before, path.read_bytes()):
            self.assertTrue(start <= i < start + 20, i)


class CodePageHintTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_hint_"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    @staticmethod
    def structure(cwd, table, **env):
        clean = {k: v for k, v in os.environ.items()
                 if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}
        clean.update(env)
        return subprocess.run([BINARY, "--structure", table], cwd=cwd, capture_output=True,
                              env=clean)

    def test_structure_names_the_likely_code_page_of_an_unmarked_table(self):
        rows = [("Müller", "Köln"), ("Größe", "Straße"), ("Bäcker", "Düsseldorf"),
                ("Öztürk", "Übach")]
        for codepage, name in (("cp437", "437"), ("cp1252", "1252"), ("cp850", "437")):
            with self.subTest(codepage=codepage):
                path = self.dir / f"{codepage}.dbf"
                write_table(path, "NAME C(20); ORT C(15)", codepage, rows)
                data = bytearray(path.read_bytes())
                data[LANGUAGE_DRIVER] = 0
                path.write_bytes(bytes(data))
                result = self.structure(self.dir, path.name, LANG="C.UTF-8")
                self.assertEqual(result.returncode, 0, result.stderr)
                out = result.stdout.decode()
                self.assertIn("Code page:   437 (default)\n", out)
                self.assertIn(f"likely {name} by the letters of its texts: "
                              f"open it with --codepage {name}\n", out)
                self.assertEqual(path.read_bytes(), bytes(data))
                german = self.structure(self.dir, path.name, LANG="C.UTF-8", LANGUAGE="de")
                self.assertIn(f"vermutlich {name} nach den Buchstaben der Texte: "
                              f"mit --codepage {name} öffnen", german.stdout.decode())
        marked = self.dir / "marked.dbf"
        write_table(marked, "NAME C(20)", "cp1252", [("Müller",)])
        result = self.structure(self.dir, "marked.dbf", LANG="C.UTF-8")
        self.assertNotIn(b"--codepage", result.stdout)


if __name__ == "__main__":
    unittest.main()
