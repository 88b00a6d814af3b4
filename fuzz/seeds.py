#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets from the demo tables in examples/, index
files and key expressions for the fixed table of fuzz_support.h (and
a few terminal key reports): one directory per target below OUT.

    /usr/bin/python3 fuzz/seeds.py OUT
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(HERE, "..", "examples")
MARK = b"\n--ZMLK--\n"  # the part mark of fuzz_support.h

KEY_REPORTS = [b"\x1b[A", b"\x1b[1;5D", b"\x1bOP", b"\x1b[15~", b"\x1b[6;5~", b"\x1b[[A",
               b"\x1ba", b"\x1b", b"\x1b[Z", b"\x1b[<0;12;5M", "Köln".encode()]


def read(name):
    path = os.path.join(EXAMPLES, name)
    if not os.path.exists(path):
        return b""
    with open(path, "rb") as f:
        return f.read()


def tables():
    """(table bytes, memo bytes) of every demo table."""
    names = sorted(n for n in os.listdir(EXAMPLES) if n.upper().endswith(".DBF"))
    return [(read(n), read(n[:-4] + ".DBT")) for n in names]


# The records of fuzz_support.h's IndexedTable (NAME, ORT, NR, SEIT; deletion flags
# do not matter to an index).
INDEXED = [("MEIER", "KOELN", 12, "19990105"), ("ALBERS", "BONN", 3, "20010203"),
           ("ZANDER", "AACHEN", 40, "19851231"), ("BECK", "KOELN", 7, "20200229"),
           ("MEIER", "BONN", 5, ""), ("OTTO", "DUEREN", -2, "19700101"),
           ("KRAUSE", "AACHEN", 18, "20260101"), ("BECK", "BONN", 0, "19991231"),
           ("", "", 0, ""), ("WOLF", "KOELN", 99, "20000101")]

# Key expressions and their keys on one record: (expression, numeric, key of a row).
INDEX_KEYS = [
    ("NAME", False, lambda r: r[0].ljust(10)),
    ("UPPER(NAME)", False, lambda r: r[0].ljust(10)),
    ("ORT+NAME", False, lambda r: r[1].ljust(8) + r[0].ljust(10)),
    ("STR(NR,4)", False, lambda r: str(r[2]).rjust(4)),
    ("DTOS(SEIT)", False, lambda r: r[3].ljust(8)),
    ("NR", True, lambda r: float(r[2])),
]

KEY_EXPRESSIONS = ["NAME", "UPPER(NAME)+STR(NR,4)", "ORT+NAME", "DTOS(SEIT)+LEFT(ORT,3)",
                   "IIF(AKTIV,TRIM(NAME),ORT)", "SUBSTR(NAME,2,3)-ORT", "NR*2+VAL(\"3\")",
                   "SEIT+30", "DTOC(SEIT)", "RIGHT(ALLTRIM(LOWER(NAME)),2)",
                   "T->NAME$\"MEIER\" .AND. .NOT. DELETED()", "RECNO()-1/3",
                   "STR(NR,6,2)+'x'+[y]", "LTRIM(RTRIM(ORT))"]


# CSV files for the import into the fixed table (flags byte after the mark: the
# separator , ; or tab by its value mod 3, 0x40 code page 1252, 0x80 the memo table).
CSV_SEEDS = [
    "NAME,ORT,NR,SEIT,AKTIV\r\nMEIER,KOELN,12,2024-01-31,T\r\n\"Der \"\"Chef\"\"\",BONN,-2,,f\r\n"
    .encode() + MARK + b"\0",
    "name;ort;nr;seit;aktiv;fremd\n\"Gr\u00fc\u00dfe\";\"a;b\";7;31.12.1999;J;x\n".encode()
    + MARK + b"\1",
    b"NAME\tNR\nM\xfcller\t3\n" + MARK + b"\x42",
    b"\xef\xbb\xbfNR,NOTIZ\r\n1,\"Zeile 1\r\nZeile 2\"\r\n2,\r\n" + MARK + b"\x80",
    b"NAME,NR\nzu langer Name hier,12345\n\"offen\n" + MARK + b"\0",
]


def ndx(expression, numeric, key, max_keys=3, unique=False):
    """An index file of the IndexedTable records on `key`: a tree of pages holding at
    most `max_keys` keys each, keys in byte order (they are plain capitals, digits
    and blanks, so the collation agrees)."""
    entries = sorted(((key(r), n + 1) for n, r in enumerate(INDEXED)),
                     key=lambda e: e[0])
    if unique:
        entries = [e for i, e in enumerate(entries) if i == 0 or entries[i - 1][0] != e[0]]
    key_len = 8 if numeric else len(entries[0][0])
    entry_size = (8 + key_len + 3) // 4 * 4
    raw = (lambda k: struct.pack("<d", k)) if numeric else (lambda k: k.encode("cp437"))
    pages = []

    def page(items, right=None):
        body = struct.pack("<I", len(items))
        for child, rec, k in items:
            body += struct.pack("<II", child, rec) + raw(k).ljust(entry_size - 8, b"\0")
        if right is not None:
            body += struct.pack("<I", right)
        pages.append(body.ljust(512, b"\0"))
        return len(pages)

    level = [(page([(0, rec, k) for k, rec in entries[i:i + max_keys]]),
              entries[min(i + max_keys, len(entries)) - 1][0])
             for i in range(0, len(entries), max_keys)]
    while len(level) > 1:
        upper = []
        for i in range(0, len(level), max_keys + 1):
            group = level[i:i + max_keys + 1]
            number = page([(child, 0, k) for child, k in group[:-1]], group[-1][0])
            upper.append((number, group[-1][1]))
        level = upper
    root = level[0][0]
    head = struct.pack("<IIIHHHH", root, len(pages) + 1, 0, key_len, max_keys,
                       1 if numeric else 0, entry_size)
    head += b"\0\0\0" + (b"\1" if unique else b"\0") + expression.encode("ascii")
    return head.ljust(512, b"\0") + b"".join(pages)


def index_seeds():
    seeds = [ndx(e, numeric, key) for e, numeric, key in INDEX_KEYS]
    seeds.append(ndx("NAME", False, INDEX_KEYS[0][2], max_keys=24))
    seeds.append(ndx("UPPER(NAME)", False, INDEX_KEYS[1][2], unique=True))
    return seeds


def damaged(pairs):
    """Each demo table and its memo file, then each damaged one way: cut inside a
    record, a record count beyond the file, the terminator lost, the memo file cut."""
    seeds = []
    for t, m in pairs:
        seeds.append(t + MARK + m)
        header = struct.unpack_from("<H", t, 8)[0]
        seeds.append(t[:header + (len(t) - header) * 2 // 3] + MARK + m)
        seeds.append(t[:4] + struct.pack("<I", 99999) + t[8:] + MARK + m)
        seeds.append(t[:header - 1] + b" " + t[header:] + MARK + m)
        if m:
            seeds.append(t + MARK + m[:len(m) // 2])
    return seeds


def write(out, target, seeds):
    directory = os.path.join(out, target)
    os.makedirs(directory, exist_ok=True)
    for i, seed in enumerate(seeds):
        with open(os.path.join(directory, f"seed{i:02}"), "wb") as f:
            f.write(seed)


def main(out):
    pairs = tables()
    write(out, "table_fuzz", [t + MARK + m for t, m in pairs])
    write(out, "copy_to_fuzz", [t + MARK + m for t, m in pairs])
    write(out, "check_fuzz", damaged(pairs))
    # Replace, memo store, append, delete, pack, moves, reopen: every step once.
    script = bytes([0, 0, 5, 65, 66, 67, 70, 0, 1, 9, 1, 2, 3, 4, 3, 3, 88, 89, 90, 0,
                    0, 4, 0, 5, 1, 0, 6, 0, 7, 3, 0, 8])
    write(out, "write_fuzz", [t + MARK + m + MARK + script for t, m in pairs])
    memos = [m for _, m in pairs if m]
    blocks = bytes(b for n in range(1, 12) for b in (n, 0))
    write(out, "memo_fuzz", [blocks + MARK + m + MARK + b"Neuer Text\r\nZeile 2" for m in memos])
    write(out, "key_decoder_fuzz", KEY_REPORTS + [b"".join(KEY_REPORTS)])
    write(out, "ndx_fuzz", index_seeds())
    write(out, "key_expr_fuzz", [e.encode("ascii") for e in KEY_EXPRESSIONS])
    write(out, "csv_fuzz", CSV_SEEDS)


if __name__ == "__main__":
    main(sys.argv[1])
