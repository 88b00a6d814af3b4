"""The program as a user installs it: `make install` into a staging DESTDIR and the
installed binary run from there (its version, a demo table's structure, its German
catalog), `make uninstall` leaving the staging directory empty; the manual pages
rendered without warnings and naming every option --help lists; the bash completion
loaded in bash; the message catalog complete; the Debian package built, checked with
lintian, installed with dpkg -i into a clean root and run.

Arguments: the build tree and the source tree."""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = pathlib.Path(sys.argv.pop(1)).resolve()
SOURCE = pathlib.Path(sys.argv.pop(1)).resolve()
BINARY = BUILD / "zemlak"
PAGES = [BUILD / "man/man1/zemlak.1", BUILD / "man/de/man1/zemlak.1"]
COMPLETION = SOURCE / "completion/zemlak"
ENGLISH = {k: v for k, v in os.environ.items()
           if not (k.startswith("LC_") or k in ("LANG", "LANGUAGE"))} | {"LANG": "C.UTF-8"}


def run(*args, env=None, cwd=None, check=True):
    return subprocess.run([str(a) for a in args], env=env or ENGLISH, cwd=cwd, check=check,
                          capture_output=True, text=True, timeout=600)


def project_version():
    text = (SOURCE / "CMakeLists.txt").read_text()
    return re.search(r"project\(zemlak VERSION ([0-9.]+)", text).group(1)


def help_options():
    """Every option --help names."""
    return set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", run(BINARY, "--help").stdout))


def files_under(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*"))


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.stage = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_stage_"))
        self.env = ENGLISH | {"DESTDIR": str(self.stage)}

    def tearDown(self):
        shutil.rmtree(self.stage)

    def test_staged_install_runs_and_uninstalls_to_nothing(self):
        run("cmake", "--install", BUILD, env=self.env)
        installed = files_under(self.stage)
        binaries = [p for p in self.stage.rglob("bin/zemlak")]
        self.assertEqual(len(binaries), 1, installed)
        prefix = binaries[0].parent.parent
        for part in ["share/man/man1/zemlak.1", "share/man/de/man1/zemlak.1",
                     "share/locale/de/LC_MESSAGES/zemlak.mo",
                     "share/bash-completion/completions/zemlak",
                     "share/zemlak/examples/KUNDEN.DBF", "share/zemlak/examples/KUNDEN.DBT"]:
            self.assertTrue((prefix / part).is_file(), part)
        # The installed binary needs nothing from the build tree: run it from elsewhere.
        version = run(binaries[0], "--version", cwd=self.stage).stdout
        self.assertTrue(version.startswith(f"zemlak {project_version()}\n"), version)
        examples = prefix / "share/zemlak/examples"
        structure = run(binaries[0], "--structure", "KUNDEN.DBF", cwd=examples).stdout
        self.assertIn("Records:     10\n", structure)
        self.assertIn("KUNDNR", structure)
        # Its German texts come from the installed catalog.
        german = run(binaries[0], "--pack", env=ENGLISH | {"LANGUAGE": "de"}, check=False)
        self.assertIn("verlangt genau eine TABELLE", german.stderr)

        run("cmake", "--build", BUILD, "--target", "uninstall", env=self.env)
        self.assertEqual(files_under(self.stage), [])

    def test_uninstall_keeps_what_was_there_before(self):
        keep = self.stage / "usr/local/share/man/man1/other.1"
        keep.parent.mkdir(parents=True)
        keep.write_text(".TH OTHER 1\n")
        run("cmake", "--install", BUILD, env=self.env)
        run("cmake", "--build", BUILD, "--target", "uninstall", env=self.env)
        self.assertEqual(files_under(self.stage), ["usr", "usr/local", "usr/local/share",
                                                   "usr/local/share/man",
                                                   "usr/local/share/man/man1",
                                                   "usr/local/share/man/man1/other.1"])


class ManPageTest(unittest.TestCase):
    def test_pages_render_without_warnings(self):
        for page in PAGES:
            with self.subTest(page=page.parent.parent.name):
                groff = run("groff", "-k", "-ww", "-man", "-Tutf8", "-z", page)
                self.assertEqual(groff.stderr, "")
                if shutil.which("mandoc"):
                    lint = run("mandoc", "-T", "lint", page, check=False)
                    self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
                text = run("man", "--warnings", "-l", page, env=ENGLISH | {"MANWIDTH": "80"})
                self.assertEqual(text.stderr, "")
                self.assertIn(f"zemlak {project_version()}", text.stdout)

    def test_pages_name_every_option(self):
        options = help_options()
        self.assertGreater(len(options), 15)
        for page in PAGES:
            text = run("man", "-l", page, env=ENGLISH | {"MANWIDTH": "200"}).stdout
            named = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", text))
            with self.subTest(page=page.parent.parent.name):
                self.assertEqual(options - named, set())


class CompletionTest(unittest.TestCase):
    def complete(self, *words, cwd=None):
        """What the completion offers for the last of `words` (after "zemlak")."""
        words = ["zemlak", *words]
        script = (f"source {COMPLETION}\n"
                  "COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                  "_zemlak; printf '%s\\n' \"${COMPREPLY[@]}\"\n")
        out = run("bash", "-c", script, "bash", *words, cwd=cwd).stdout
        return sorted(line for line in out.split("\n") if line)

    def test_loads_and_completes_options(self):
        loaded = run("bash", "-c", f"source {COMPLETION} && complete -p zemlak")
        self.assertEqual(loaded.stdout.strip(), "complete -F _zemlak zemlak")
        self.assertEqual(self.complete("--co"), ["--codepage", "--copy-to"])
        self.assertEqual(self.complete("--cr"), ["--create", "--create-index"])
        self.assertEqual(self.complete("--c"), ["--check", "--codepage", "--copy-to", "--create",
                                                "--create-index", "--csv", "--csv="])

    def test_offers_every_option_of_help(self):
        offered = {option.split("=")[0] for option in self.complete("-")}
        self.assertEqual(offered, help_options())

    def test_offers_the_code_pages_of_version(self):
        listed = run(BINARY, "--version").stdout.split("\n")[1]
        self.assertEqual(self.complete("--codepage", ""), sorted(listed.split()[2:]))

    def test_tables_and_indexes_in_any_case(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ["a.dbf", "B.DBF", "c.Dbf", "x.txt", "I.NDX", "j.ndx", "k.CSV"]:
                pathlib.Path(d, name).write_bytes(b"")
            pathlib.Path(d, "sub").mkdir()
            self.assertEqual(self.complete("", cwd=d), ["B.DBF", "a.dbf", "c.Dbf", "sub"])
            self.assertEqual(self.complete("--create-index", "", cwd=d), ["I.NDX", "j.ndx", "sub"])
            self.assertEqual(self.complete("--index", "I.NDX,", cwd=d),
                             ["I.NDX,I.NDX", "I.NDX,j.ndx", "I.NDX,sub"])
            self.assertEqual(self.complete("--check", "a.dbf", "", cwd=d), ["I.NDX", "j.ndx", "sub"])
            self.assertEqual(self.complete("--reindex", "", cwd=d), ["B.DBF", "a.dbf", "c.Dbf", "sub"])
            self.assertEqual(self.complete("--append-from", "", cwd=d), ["k.CSV", "sub"])


class CatalogTest(unittest.TestCase):
    def test_every_text_has_its_translation(self):
        with tempfile.TemporaryDirectory() as d:
            pot = pathlib.Path(d, "zemlak.pot")
            run("cmake", "--build", BUILD, "--target", "zemlak_pot")
            shutil.copy(BUILD / "po/zemlak.pot", pot)
            for po in sorted((SOURCE / "po").glob("*.po")):
                with self.subTest(po=po.name):
                    run("msgfmt", "--check", "-o", os.devnull, po)
                    # Each text of the program is translated (not fuzzy) ...
                    missing = run("msgcmp", po, pot, check=False)
                    self.assertEqual(missing.returncode, 0, missing.stderr)
                    # ... and the catalog holds no text the program no longer has.
                    stale = run("msgcmp", "--use-untranslated", pot, po, check=False)
                    self.assertEqual(stale.returncode, 0, stale.stderr)


@unittest.skipUnless(shutil.which("dh") and shutil.which("dpkg-buildpackage"),
                     "debhelper is missing")
class DebianPackageTest(unittest.TestCase):
    def setUp(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="zemlak_deb_"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_package_builds_installs_and_runs(self):
        jobs = os.environ.get("ZEMLAK_JOBS", "4")
        run(SOURCE / "packaging/build-deb.sh", SOURCE, self.dir / "out", jobs)
        version = project_version()
        deb = self.dir / "out" / f"zemlak_{version}_amd64.deb"
        self.assertTrue(deb.is_file())
        self.assertEqual(run("dpkg-deb", "-f", deb, "Version").stdout.strip(), version)
        # ncurses and the C++ library are linked in: the C library is all it needs.
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout.strip()
        self.assertRegex(depends, r"^libc6 \(>= [0-9.]+\)$")
        if shutil.which("lintian"):
            lintian = run("lintian", "--fail-on", "error,warning", deb, check=False)
            self.assertEqual(lintian.returncode, 0, lintian.stdout + lintian.stderr)

        # dpkg -i into a clean root that knows this machine's packages (for libc6).
        root = self.dir / "root"
        admin = root / "var/lib/dpkg"
        for sub in ["info", "updates", "triggers"]:
            (admin / sub).mkdir(parents=True)
        shutil.copy("/var/lib/dpkg/status", admin / "status")
        (admin / "available").write_text("")
        run("dpkg", f"--root={root}", "--force-not-root", "-i", deb)
        out = run(root / "usr/bin/zemlak", "--version", cwd=self.dir).stdout
        self.assertTrue(out.startswith(f"zemlak {version}\n"), out)
        for part in ["usr/share/man/man1/zemlak.1.gz", "usr/share/man/de/man1/zemlak.1.gz",
                     "usr/share/bash-completion/completions/zemlak",
                     "usr/share/locale/de/LC_MESSAGES/zemlak.mo",
                     "usr/share/zemlak/examples/KUNDEN.DBF"]:
            self.assertTrue((root / part).is_file(), part)


if __name__ == "__main__":
    unittest.main()
