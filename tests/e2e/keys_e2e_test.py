"""Every key of the key tables, sent through tmux to our key-echo program on the real
terminal session, arrives with its exact RawKey (and KeyCode)."""

import os
import re
import sys
import tempfile
import unittest

from tmux_harness import TmuxSession  # noqa: E402

KEY_ECHO = os.environ["ZEMLAK_KEY_ECHO"]

ALT_LETTER_SCANS = dict(zip("qwertyuiop", range(0x10, 0x1A)))
ALT_LETTER_SCANS.update(zip("asdfghjkl", range(0x1E, 0x27)))
ALT_LETTER_SCANS.update(zip("zxcvbnm", range(0x2C, 0x33)))


def key_table():
    """(what tmux is told, how: 'key' or 'text', RawKey, KeyCode or None)."""
    keys = []
    for n in range(1, 11):
        keys.append((f"F{n}", "key", 314 + n, 28 if n == 1 else 1 - n))
        keys.append((f"S-F{n}", "key", 339 + n, -9 - n))
        keys.append((f"C-F{n}", "key", 349 + n, -19 - n))
        keys.append((f"M-F{n}", "key", 359 + n, -29 - n))
    keys += [
        ("Home", "key", 327, 1), ("Up", "key", 328, 5), ("PPage", "key", 329, 18),
        ("Left", "key", 331, 19), ("Right", "key", 333, 4), ("End", "key", 335, 6),
        ("Down", "key", 336, 24), ("NPage", "key", 337, 3), ("IC", "key", 338, 22),
        ("DC", "key", 339, 7), ("C-Left", "key", 371, 26), ("C-Right", "key", 372, 2),
        ("C-End", "key", 373, 23), ("C-NPage", "key", 374, 30), ("C-Home", "key", 375, 29),
        ("C-PPage", "key", 388, 31), ("BTab", "key", 271, 271),
        ("Enter", "key", 13, 13), ("Escape", "key", 27, 27), ("BSpace", "key", 8, 8),
        ("Tab", "key", 9, 9), ("Space", "key", 32, 32),
    ]
    for letter, scan in sorted(ALT_LETTER_SCANS.items()):
        keys.append((f"M-{letter}", "key", 256 + scan, 256 + scan))
    for digit in "1234567890":
        raw = 385 if digit == "0" else 375 + int(digit)
        keys.append((f"M-{digit}", "key", raw, raw))
    for code in range(1, 27):
        if code in (9, 13):  # Tab and Enter, above
            continue
        keys.append((f"C-{chr(ord('a') + code - 1)}", "key", code, None))
    for text, raw in [("a", 97), ("Z", 90), ("~", 126), ("5", 53), ("ä", 132), ("ö", 148),
                      ("ü", 129), ("Ä", 142), ("ß", 225), ("é", 130), ("½", 171), ("│", 179)]:
        keys.append((text, "text", raw, raw))
    return keys


class KeysTest(unittest.TestCase):
    TERM = "xterm-256color"
    XTERM_MOUSE = True  # the description names xterm's mouse reports

    def setUp(self):
        self.session = TmuxSession([KEY_ECHO], tempfile.gettempdir(), "keys", self.TERM)
        self.session.wait_text("READY")
        self.count = 0

    def tearDown(self):
        self.session.close()

    def send(self, how, what):
        if how == "key":
            self.session.send(what)
        else:
            self.session.send_text(what)

    def next_echo(self):
        """The RawKey and KeyCode of the next key the program reports (and for a mouse
        key the pointer's screen row and column)."""
        self.count += 1
        pattern = re.compile(rf"^#{self.count} (-?\d+) (-?\d+)(?: at (\d+) (\d+))?\s*$", re.M)
        screen = self.session.wait_for(pattern.search, f"key #{self.count}")
        found = pattern.search(screen).groups()
        return tuple(int(g) for g in found if g is not None)

    def test_every_key_arrives_with_its_raw_key(self):
        for what, how, raw, code in key_table():
            with self.subTest(key=what):
                self.send(how, what)
                got_raw, got_code = self.next_echo()
                self.assertEqual(got_raw, raw)
                if code is not None:
                    self.assertEqual(got_code, code)

    def test_esc_alone_then_a_letter_are_two_keys(self):
        self.session.send("Escape")
        self.assertEqual(self.next_echo()[0], 27)
        self.session.send("a")
        self.assertEqual(self.next_echo()[0], 97)

    def test_mouse_presses_become_keys_with_the_pointer_cell(self):
        if not self.XTERM_MOUSE:
            self.skipTest(f"{self.TERM} has no xterm mouse reports")
        cases = [
            ("\x1b[<0;13;7M\x1b[<0;13;7m", (254, 254, 6, 12)),     # left press and release
            ("\x1b[<2;80;25M", (253, 253, 24, 79)),                 # right press
        ]
        for sequence, expected in cases:
            with self.subTest(sequence=sequence):
                self.session.send_text(sequence)
                self.assertEqual(self.next_echo(), expected)

    def test_characters_without_code_page_437_form_arrive_as_the_key_that_says_so(self):
        # RawKey 496 (256 + 0xF0): the editors refuse it with the bell and a message.
        for text in ["€", "☃", "ł"]:
            with self.subTest(text=text):
                self.session.send_text(text)
                self.session.send_text("x")
                self.assertEqual(self.next_echo()[0], 496)
                self.assertEqual(self.next_echo()[0], ord("x"))


class KeysOnOtherTerminalDescriptionsTest(KeysTest):
    """tmux sends the same sequences whatever the program believes the terminal is, so
    with other descriptions the keys that curses does not know go through our own
    escape-sequence decoding."""

    TERM = "linux"
    XTERM_MOUSE = False


class KeysUnderTmuxDescriptionTest(KeysTest):
    TERM = "tmux-256color"
    XTERM_MOUSE = False


class KeysOnAMinimalDescriptionTest(KeysTest):
    TERM = "vt100"
    XTERM_MOUSE = False


if __name__ == "__main__":
    unittest.main()
