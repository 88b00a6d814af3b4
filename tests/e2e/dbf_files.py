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


def layout(raw):
    """(header length, record length, [(name, offset in the record, length)]) of a table."""
    header_len, rec_len = struct.unpack_from("<HH", raw, 8)
    fields, at = [], 1
    for pos in range(32, header_len - 1, 32):
        if raw[pos] == 0x0D:
            break
        name = raw[pos:pos + 11].split(b"\0")[0].decode("ascii")
        fields.append((name, at, raw[pos + 16]))
        at += raw[pos + 16]
    return header_len, rec_len, fields


def changed_fields(before, after):
    """What differs between two versions of a table: a list of (record number, field
    name, or "*" for the deletion flag), the date of the last update and the record count
    left out; records only one of them has count whole ("+" or "-" as the name), and any
    other change of the header is (0, "header")."""
    header_len, rec_len, fields = layout(before)
    count = lambda raw: struct.unpack_from("<I", raw, 4)[0]  # noqa: E731
    changed = [] if before[8:header_len] == after[8:header_len] else [(0, "header")]
    for rec_no in range(1, max(count(before), count(after)) + 1):
        at = header_len + (rec_no - 1) * rec_len
        old, new = before[at:at + rec_len], after[at:at + rec_len]
        if rec_no > count(after):
            changed.append((rec_no, "-"))
        elif rec_no > count(before):
            changed.append((rec_no, "+"))
        else:
            if old[0] != new[0]:
                changed.append((rec_no, "*"))
            changed += [(rec_no, name) for name, off, length in fields
                        if old[off:off + length] != new[off:off + length]]
    return changed
