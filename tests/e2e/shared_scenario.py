"""Several viewers on one table at once: each runs the real binary under tmux with
--shared and the table's index, and a thread of its own types its edits as a user
would: F10 "Satz Nr." to the record, its own column, Ctrl-Y and a new value, Up. Each
viewer owns some records and edits the last ones together with all the others.

An edit counts as confirmed once the cell editor is seen open (the cell cleared): the
record is then locked for it until its write. An edit is refused when the viewer shows
one of its refusals on the bottom row instead (the record held by another viewer, or
changed by one since it was shown); nothing else may happen. At the end every viewer's
last confirmed value of every record must be in the file, read with dbfread, each
record whole, the index consistent with the records (read without the program) and
`zemlak --check` clean. The end-to-end test runs this for a few seconds; the benchmark
bench/shared_viewers.py for 60."""

import os
import pathlib
import subprocess
import sys
import threading
import time

import dbf
import dbfread

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "ndx_peer"))
from ndx_reader import Ndx  # noqa: E402
from tmux_harness import PICKER_TITLE, TmuxSession  # noqa: E402

HELD = "Satz wird gerade von einem anderen Benutzer bearbeitet"
CHANGED = "Satz wurde inzwischen von einem anderen Benutzer ge\u00e4ndert"
START = "init"
WIDTH = 8  # of each viewer's column W1 .. Wn
# How long one step of an edit may take before the run counts as broken.
STEP_TIMEOUT = 20.0


def make_table(directory, viewers, own_each, together, binary):
    """s.dbf: NR and one column W1 .. Wn per viewer, every cell START; viewer k owns
    `own_each` records, and the last `together` records belong to all. The index s.ndx
    is keyed on W1, so viewer 1's edits move records in it for everybody."""
    records = viewers * own_each + together
    path = directory / "s.dbf"
    spec = "NR N(5,0); " + "; ".join(f"W{k} C({WIDTH})" for k in range(1, viewers + 1))
    table = dbf.Table(str(path), spec, dbf_type="db3", codepage="cp437")
    table.open(dbf.READ_WRITE)
    for nr in range(1, records + 1):
        table.append((nr,) + (START,) * viewers)
    table.close()
    subprocess.run([binary, "--create-index", "s.ndx", "--key", "W1", "s.dbf"], cwd=directory,
                   check=True, capture_output=True)
    return path


class Viewer(threading.Thread):
    """One user: edits its own records and the shared ones in turn until `until`."""

    def __init__(self, binary, directory, k, viewers, own_each, together, until):
        super().__init__(name=f"viewer {k}")
        self.k = k
        self.own = [r for r in range(1, viewers * own_each + 1) if (r - 1) % viewers == k - 1]
        self.shared = list(range(viewers * own_each + 1, viewers * own_each + together + 1))
        self.records = viewers * own_each + together
        self.until = until
        self.confirmed = {}  # record -> the last value confirmed
        self.edits = 0
        self.refused = {HELD: 0, CHANGED: 0}
        self.error = None
        self.exit_status = None
        self.session = TmuxSession([binary, "--shared", "--index", "s.ndx", "s.dbf"], directory,
                                   f"scale{k}")

    def bottom(self, screen):
        return (screen.split("\n") + [""] * 25)[24]

    def go_to(self, record):
        t = self.session
        t.send("F10", "s")
        t.send_text(str(record))
        t.send("Enter")
        t.wait_for(lambda s: self.bottom(s)[43:66].startswith(f"{record}/{self.records}"),
                   f"record {record}", STEP_TIMEOUT)
        # The viewer's own column: the first, then k to the right.
        t.send("C-Home", *(["C-Right"] * self.k))

    def edit(self, record, value):
        """One edit; True when confirmed, False when refused (counted)."""
        t = self.session
        self.go_to(record)
        t.send("C-y")
        outcome = {}

        def decided(screen):
            for message in (HELD, CHANGED):
                if message in self.bottom(screen):
                    outcome["refused"] = message
                    return True
            x, y = (int(v) for v in t.display("#{cursor_x},#{cursor_y}").split(","))
            row = (screen.split("\n") + [""] * 25)[y]
            if row[x:x + WIDTH] == " " * WIDTH:
                outcome["open"] = True
                return True
            return False

        t.wait_for(decided, f"the edit of record {record} to open or be refused", STEP_TIMEOUT)
        if "refused" in outcome:
            self.refused[outcome["refused"]] += 1
            return False
        t.send_text(value)
        t.send("Up")
        self.confirmed[record] = value
        return True

    def run(self):
        try:
            self.session.wait_text(START, STEP_TIMEOUT)
            turn = 0
            while time.monotonic() < self.until:
                # Two of its own records, then one of all, round and round.
                if turn % 3 == 2:
                    record = self.shared[(turn // 3) % len(self.shared)]
                else:
                    record = self.own[(turn - turn // 3) % len(self.own)]
                self.edits += 1
                self.edit(record, f"{self.k}-{self.edits:04d}")
                turn += 1
            self.session.send("Escape")
            self.session.wait_text(PICKER_TITLE, STEP_TIMEOUT)
            self.session.send("Escape")
            self.exit_status = self.session.exit_status(STEP_TIMEOUT)
        except Exception as error:  # noqa: BLE001 - reported by the caller with the screen
            self.error = f"{error}\nscreen:\n{self.session.screen()}"
        finally:
            self.session.close()


def run(binary, directory, viewers, seconds, own_each=4, together=4):
    """Runs the viewers for `seconds` and checks the result; returns the figures, or
    raises AssertionError naming what went wrong."""
    make_table(directory, viewers, own_each, together, binary)
    started = time.monotonic()
    until = started + seconds
    team = [Viewer(binary, directory, k, viewers, own_each, together, until)
            for k in range(1, viewers + 1)]
    for viewer in team:
        viewer.start()
    for viewer in team:
        viewer.join()
    elapsed = time.monotonic() - started
    for viewer in team:
        assert viewer.error is None, f"viewer {viewer.k}: {viewer.error}"
        assert viewer.exit_status == 0, f"viewer {viewer.k} ended with {viewer.exit_status}"
    check(binary, directory, team)
    return {
        "viewers": viewers,
        "seconds": round(elapsed, 1),
        "edits": sum(v.edits for v in team),
        "confirmed": sum(v.edits - sum(v.refused.values()) for v in team),
        "refused_held": sum(v.refused[HELD] for v in team),
        "refused_changed": sum(v.refused[CHANGED] for v in team),
    }


def check(binary, directory, team):
    records = list(dbfread.DBF(str(directory / "s.dbf"), encoding="cp437",
                               char_decode_errors="strict", ignore_missing_memofile=True))
    total = team[0].records
    assert len(records) == total, f"{len(records)} records, not {total}"
    for nr, record in enumerate(records, start=1):
        assert record["NR"] == nr, f"record {nr} holds NR {record['NR']}: torn"
        for viewer in team:
            want = viewer.confirmed.get(nr, START)
            got = record[f"W{viewer.k}"]
            assert got == want, (f"record {nr}, W{viewer.k}: {got!r} in the file, "
                                 f"{want!r} confirmed last")
    raw = (directory / "s.dbf").read_bytes()
    header_len = int.from_bytes(raw[8:10], "little")
    rec_len = int.from_bytes(raw[10:12], "little")
    assert int.from_bytes(raw[4:8], "little") == total
    assert len(raw) == header_len + total * rec_len + 1 and raw[-1] == 0x1A
    flags = {raw[header_len + i * rec_len] for i in range(total)}
    assert flags == {0x20}, f"deletion flags {flags}"
    index = Ndx(str(directory / "s.ndx"))
    keys = sorted((record["W1"].ljust(WIDTH).encode("cp437"), nr)
                  for nr, record in enumerate(records, start=1))
    walked = sorted(index.walk())
    assert walked == keys, "the index does not hold the records' keys"
    checked = subprocess.run([binary, "--check", "s.dbf", "s.ndx"], cwd=directory,
                             capture_output=True, text=True)
    assert checked.returncode == 0, checked.stdout + checked.stderr


if __name__ == "__main__":
    import json
    import tempfile
    with tempfile.TemporaryDirectory(prefix="zemlak_scale_") as scratch:
        print(json.dumps(run(os.environ.get("ZEMLAK_BINARY", "build/zemlak"),
                             pathlib.Path(scratch), int(sys.argv[1]), float(sys.argv[2]))))
