"""An index file read with nothing but its layout: page 0 holds the root page number
(offset 0), the next free page (4), the key length (12), the most keys per page (14),
the key type (16: 0 character, else numeric as 8-byte doubles), the entry size (18),
the unique flag (23) and the key expression (24, zero-terminated); page n lies at byte
512 * n and holds its key count (offset 0), then entries of (child page, record
number, key), then in a branch page the rightmost child. A branch key is the greatest
key of its child's subtree."""

import struct


class Ndx:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        (self.root, self.next_free, _, self.key_len, self.max_keys, kind,
         self.entry_size) = struct.unpack_from("<IIIHHHH", self.data, 0)
        self.max_keys &= 0xFF
        self.entry_size &= 0xFF
        self.numeric = (kind & 0xFF) != 0
        self.unique = self.data[23] != 0
        self.pages = len(self.data) // 512

    def key(self, raw):
        return struct.unpack("<d", raw)[0] if self.numeric else raw

    def walk(self):
        """(key, record) pairs in tree order; raises AssertionError on a broken rule."""
        entries = []
        leaf_depths = set()

        def visit(page, depth, path):
            assert 0 < page < min(self.pages, self.next_free), f"page {page} out of range"
            assert page not in path and depth <= 15, f"page {page} loops"
            base = page * 512
            n = struct.unpack_from("<I", self.data, base)[0]
            assert n <= self.max_keys, f"page {page} holds {n} keys"
            at = [base + 4 + i * self.entry_size for i in range(n + 1)]
            first_child = struct.unpack_from("<I", self.data, base + 4)[0]
            if first_child == 0:
                leaf_depths.add(depth)
                for i in range(n):
                    child, rec = struct.unpack_from("<II", self.data, at[i])
                    assert child == 0 and rec != 0, f"bad leaf entry in page {page}"
                    entries.append((self.key(self.data[at[i] + 8:at[i] + 8 + self.key_len]), rec))
                return entries[-1][0] if n else None
            greatest = None
            for i in range(n + 1):
                child = struct.unpack_from("<I", self.data, at[i])[0]
                below = visit(child, depth + 1, path + [page])
                if i < n:
                    sep = self.key(self.data[at[i] + 8:at[i] + 8 + self.key_len])
                    assert below == sep, f"separator {i} of page {page} is {sep!r}, greatest below {below!r}"
                greatest = below
            return greatest

        visit(self.root, 0, [])
        assert len(leaf_depths) <= 1, "leaves at different depths"
        return entries

    @property
    def expression(self):
        return self.data[24:124].split(b"\0", 1)[0].decode("cp437")
