"""Several users on one table, measured with the real binary under tmux:

  bench/shared_viewers.py [SECONDS]      (default 60; ZEMLAK_BINARY, default build/zemlak)

- the scale scenario of tests/e2e/shared_scenario.py with two and with eight viewers for
  SECONDS each: edits made, confirmed and refused (record held, record changed since
  shown), every check of the end-to-end test on the result;
- the processor time of an idle viewer over SECONDS, shared (it looks at the table's
  change counter every 2 s) and in exclusive use (it only waits for a key), in clock
  ticks of 10 ms and as a share of the time.

Prints one line of figures per row."""

import json
import os
import pathlib
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "e2e"))
import shared_scenario  # noqa: E402
from tmux_harness import TmuxSession  # noqa: E402


def idle_cpu(binary, seconds, shared):
    """Clock ticks a viewer uses while nobody types, over `seconds`."""
    with tempfile.TemporaryDirectory(prefix="zemlak_idle_") as scratch:
        directory = pathlib.Path(scratch)
        shared_scenario.make_table(directory, 1, 10, 0, binary)
        argv = [binary, "--shared", "s.dbf"] if shared else [binary, "s.dbf"]
        with TmuxSession(argv, directory, "idle") as t:
            t.wait_text(shared_scenario.START)
            time.sleep(1)
            before = t.cpu_ticks()
            time.sleep(seconds)
            return t.cpu_ticks() - before


def main():
    binary = os.environ.get("ZEMLAK_BINARY", str(HERE.parent / "build" / "zemlak"))
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    for viewers in (2, 8):
        with tempfile.TemporaryDirectory(prefix="zemlak_scale_") as scratch:
            figures = shared_scenario.run(binary, pathlib.Path(scratch), viewers, seconds)
        figures["checks"] = "passed"
        print(json.dumps(figures), flush=True)
    for shared in (True, False):
        ticks = idle_cpu(binary, seconds, shared)
        print(json.dumps({"idle": "shared" if shared else "exclusive", "seconds": seconds,
                          "cpu_ticks": ticks, "cpu_share": round(ticks / (seconds * 100), 5)}),
              flush=True)


if __name__ == "__main__":
    main()
