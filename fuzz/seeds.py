#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets from the demo tables in examples/ (and
a few terminal key reports): one directory per target below OUT.

    /usr/bin/python3 fuzz/seeds.py OUT
"""
import os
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
    # Replace, memo store, append, delete, pack, moves, reopen: every step once.
    script = bytes([0, 0, 5, 65, 66, 67, 70, 0, 1, 9, 1, 2, 3, 4, 3, 3, 88, 89, 90, 0,
                    0, 4, 0, 5, 1, 0, 6, 0, 7, 3, 0, 8])
    write(out, "write_fuzz", [t + MARK + m + MARK + script for t, m in pairs])
    memos = [m for _, m in pairs if m]
    blocks = bytes(b for n in range(1, 12) for b in (n, 0))
    write(out, "memo_fuzz", [blocks + MARK + m + MARK + b"Neuer Text\r\nZeile 2" for m in memos])
    write(out, "key_decoder_fuzz", KEY_REPORTS + [b"".join(KEY_REPORTS)])


if __name__ == "__main__":
    main(sys.argv[1])
