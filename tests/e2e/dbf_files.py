"""Small dBASE III tables for the tests, written byte by byte."""

import struct


def write_table(path, fields, records):
    """fields: (name, type, length, decimals); records: tuples of already formatted texts."""
    header_len = 32 + 32 * len(fields) + 1
    rec_len = 1 + sum(f[2] for f in fields)
    out = bytearray(struct.pack("<BBBBIHH20x", 0x03, 126, 12, 23, len(records), header_len,
                                rec_len))
    for name, ftype, length, decimals in fields:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), ftype.encode("ascii"), length,
                           decimals)
    out += b"\x0d"
    for record in records:
        out += b" " + b"".join(value.encode("cp437").ljust(f[2])[:f[2]]
                               for value, f in zip(record, fields))
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def write_damaged(path):
    """A file whose header claims more than the file holds."""
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH", 0x03, 126, 12, 23, 5, 4000, 9000) + b"\x00" * 6)
