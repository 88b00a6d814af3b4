"""The command line's messages in the user's language: German for a German locale
(LANG, LC_MESSAGES, LC_ALL de_*; LANGUAGE where gettext honours it), English otherwise,
for a missing table, a usage error and --check's report, in the format
"zemlak: FILE: message". The German locale is made for the test with localedef (the
machine need not have it), on a table python3-dbf wrote and one damaged by hand."""

import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

import dbf

BINARY = os.environ["ZEMLAK_BINARY"]


def make_locale(root):
    """A directory for LOCPATH with de_DE.UTF-8, or None without localedef."""
    if shutil.which("localedef") is None:
        return None
    root.mkdir()
    # C.UTF-8 as well: with LOCPATH set, the system's locales are not looked at. Exit
    # status 1 is localedef's "made it, with warnings".
    for source, name in (("de_DE", "de_DE.UTF-8"), ("C", "C.UTF-8")):
        made = subprocess.run(["localedef", "-i", source, "-f", "UTF-8", str(root / name)],
                              capture_output=True, text=True)
        if made.returncode > 1 or not (root / name / "LC_CTYPE").exists():
            raise AssertionError(f"localedef {name}: {made.stderr}")
    return root


class MessagesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_msg_"))
        cls.locales = make_locale(cls.dir / "locales")
        table = dbf.Table(str(cls.dir / "kunden.dbf"), "NAME C(10); BETRAG N(6,2)",
                          dbf_type="db3", codepage="cp437")
        table.open(dbf.READ_WRITE)
        for row in (("Meier", 12.5), ("Huber", 3.0), ("Weber", 7.25)):
            table.append(row)
        table.close()
        # A value that is no number in record 2, written over the python3-dbf table.
        data = bytearray((cls.dir / "kunden.dbf").read_bytes())
        header_len = int.from_bytes(data[8:10], "little")
        rec_len = int.from_bytes(data[10:12], "little")
        at = header_len + rec_len + 1 + 10
        data[at:at + 6] = b"12x,50"
        (cls.dir / "kaputt.dbf").write_bytes(bytes(data))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def run_zemlak(self, env, *args):
        """Runs the binary with only `env` as locale settings; (status, stdout, stderr)."""
        if self.locales is None:
            self.skipTest("localedef is missing")
        clean = {k: v for k, v in os.environ.items()
                 if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))}
        clean.update(env, LOCPATH=str(self.locales))
        run = subprocess.run([BINARY, *args], cwd=self.dir, env=clean, capture_output=True,
                             text=True, timeout=60)
        return run.returncode, run.stdout, run.stderr

    GERMAN = [{"LANG": "de_DE.UTF-8"}, {"LC_MESSAGES": "de_DE.UTF-8", "LANG": "C.UTF-8"},
              {"LC_ALL": "de_DE.UTF-8"}, {"LANG": "C.UTF-8", "LANGUAGE": "de"}]
    # LANGUAGE is not honoured in the C locale (gettext's rule), and outranks LANG.
    ENGLISH = [{}, {"LANG": "C.UTF-8"}, {"LANG": "C", "LANGUAGE": "de"},
               {"LANG": "de_DE.UTF-8", "LANGUAGE": "en"}, {"LANG": "de_DE.UTF-8", "LC_ALL": "C"}]

    CASES = [
        ("missing table", ["--structure", "fehlt.dbf"], 2,
         "zemlak: fehlt.dbf: runtime error 2: a file cannot be opened or created "
         "(fehlt.dbf: no such file)\n",
         "zemlak: fehlt.dbf: Laufzeitfehler 2: Datei kann nicht geöffnet oder angelegt werden "
         "(fehlt.dbf: Datei nicht gefunden)\n"),
        ("usage error", ["--pack"], 2,
         "zemlak: --pack needs exactly one TABLE (see zemlak --help)\n",
         "zemlak: --pack verlangt genau eine TABELLE (siehe zemlak --help)\n"),
        ("unknown option", ["--bunt", "kunden.dbf"], 2,
         "zemlak: unknown option --bunt (see zemlak --help)\n",
         "zemlak: unbekannte Option --bunt (siehe zemlak --help)\n"),
        ("check", ["--check", "kaputt.dbf"], 3,
         "zemlak: kaputt.dbf: 1 problem\n", "zemlak: kaputt.dbf: 1 Problem\n"),
    ]

    def test_messages_follow_the_locale(self):
        for what, args, status, english, german in self.CASES:
            for env, want in [(e, german) for e in self.GERMAN] + [(e, english) for e in self.ENGLISH]:
                with self.subTest(what=what, env=env):
                    got_status, _, err = self.run_zemlak(env, *args)
                    self.assertEqual(got_status, status)
                    self.assertEqual(err, want)

    def test_check_report_and_help_are_translated(self):
        _, out, _ = self.run_zemlak({"LANG": "de_DE.UTF-8"}, "--check", "kaputt.dbf")
        self.assertEqual(out, "Datensätze: 1 Problem, 1 verliert beim Beheben Daten\n"
                              '  Satz 2 Feld BETRAG: "12x,50" ist keine gültige Zahl\n')
        _, out, _ = self.run_zemlak({"LANG": "C.UTF-8"}, "--check", "kaputt.dbf")
        self.assertEqual(out, "records: 1 problem, 1 loses data when mended\n"
                              '  record 2 field BETRAG: "12x,50" is not a valid number\n')
        _, out, _ = self.run_zemlak({"LANG": "de_DE.UTF-8"}, "--help")
        self.assertTrue(out.startswith("Aufruf:\n  zemlak [TABELLE] "), out)
        _, out, _ = self.run_zemlak({"LANG": "de_DE.UTF-8"}, "--structure", "kunden.dbf")
        self.assertIn("Datensätze:      3\n", out)
        self.assertIn("Codepage:        437 (Sprachtreiber 0x01)\n", out)

    def test_help_fits_the_terminal(self):
        for env in ({"LANG": "C.UTF-8"}, {"LANG": "de_DE.UTF-8"}):
            _, out, _ = self.run_zemlak(env, "--help")
            for line in out.splitlines():
                with self.subTest(env=env, line=line):
                    self.assertLessEqual(len(line), 80)


if __name__ == "__main__":
    unittest.main()
