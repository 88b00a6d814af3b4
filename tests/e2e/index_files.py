"""Tables and index checks for the index tests: a customers table written by python3-dbf,
and the check of an index file left by zemlak with the independent reader (ndx_reader.py)
against the records dbfread reads."""

import pathlib
import subprocess
import sys

import dbf
import dbfread

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "ndx_peer"))
from ndx_reader import Ndx  # noqa: E402

NAMES = ["Schmidt", "Müller", "Ärger", "Huber", "Zander", "Abel", "Öztürk", "Becker", "Maier",
         "Weiß", "Koch", "Lange"]
CAPITALS = "AÄÅBCÇDEÉFGHIJKLMNÑOÖPQRSTUÜVWXYZ"
SMALLS = "aäáàâåbcçdeéèêëfghiíìîïjklmnñoöóòôpqrsßtuüúùûvwxyÿz"
EXPANDED = {"Ä": "AE", "Ö": "OE", "Ü": "UE", "ä": "ae", "ö": "oe", "ü": "ue", "ß": "ss"}
UPPER = {"ä": "Ä", "ö": "Ö", "ü": "Ü"}


def collation_key(raw):
    """A sort key of a cp437 key as the German collation orders the characters used here:
    blank, digits, capitals, small letters; an umlaut as its letter and e, ß as ss."""
    weights = []
    for ch in raw.decode("cp437"):
        for c in EXPANDED.get(ch, ch):
            if c == " ":
                weights.append(1)
            elif c.isdigit():
                weights.append(2 + int(c))
            elif c in CAPITALS:
                weights.append(12 + CAPITALS.index(c))
            elif c in SMALLS:
                weights.append(45 + SMALLS.index(c))
            else:
                weights.append(96 + ord(c))
    return weights


def upper(text):
    """UPPER() of the runtime on the names used here."""
    return "".join(UPPER.get(c, c.upper() if c.isascii() else c) for c in text)


def write_customers(path, names=NAMES, codepage="cp437"):
    """NR N(6,0) counting up from 1, NAME C(20), ORT C(15)."""
    table = dbf.Table(str(path), "NR N(6,0); NAME C(20); ORT C(15)", dbf_type="db3",
                      codepage=codepage)
    table.open(dbf.READ_WRITE)
    for i, name in enumerate(names, start=1):
        table.append((i, name, "Köln" if i % 2 else "Ulm"))
    table.close()


def records(path, encoding="cp437"):
    return list(dbfread.DBF(str(path), encoding=encoding, char_decode_errors="strict"))


def name_key(record, width=20):
    """The key of UPPER(NAME) as the file holds it."""
    return upper((record["NAME"] or "")).ljust(width)[:width].encode("cp437")


def number_key(record):
    """The key of STR(NR,6)."""
    return str(int(record["NR"] or 0)).rjust(6).encode("ascii")


def check_index(test, ndx_path, table_path, key_of, ordered=collation_key):
    """The index holds each record of the table exactly once under its key, in key order
    (read by the independent reader; `ordered` None for keys whose collation the reader
    does not know); returns the records in index order."""
    rows = records(table_path)
    entries = Ndx(str(ndx_path)).walk()
    test.assertEqual(sorted(r for _, r in entries), list(range(1, len(rows) + 1)), str(ndx_path))
    for key, rec in entries:
        test.assertEqual(key, key_of(rows[rec - 1]), f"{ndx_path}: record {rec}")
    if ordered is not None:
        keys = [ordered(k) for k, _ in entries]
        test.assertEqual(keys, sorted(keys), f"{ndx_path}: keys out of order")
    return [rec for _, rec in entries]


def run(binary, cwd, *args, status=0, test=None):
    result = subprocess.run([binary, *args], cwd=cwd, capture_output=True, text=True, timeout=60)
    if test is not None:
        test.assertEqual(result.returncode, status, result.stdout + result.stderr)
    return result
