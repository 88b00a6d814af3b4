#!/usr/bin/env python3
"""End-to-end screen test: runs the screen demo in a tmux pane (80x25,
TERM=xterm-256color, UTF-8), checks the pane's text and colours cell by cell against
the screen the demo draws, presses a key and checks that the terminal comes back as
it was, with the final screen's text left in the pane."""
import os
import select
import subprocess
import sys
import tempfile
import time

from tmux_harness import COLUMNS, ROWS, TmuxSession, parse_cells

DOUBLE = "╔═╗║╝═╚║"
SINGLE = "┌─┐│┘─└│"


def expected_screen():
    """Text grid and (fg, bg) colour grid of the demo's screen, in curses colour
    numbers (PC blue 1 / red 4 become the terminal's blue 4 / red 1)."""
    text = [[" "] * COLUMNS for _ in range(ROWS)]
    colour = [[(7, 4)] * COLUMNS for _ in range(ROWS)]  # W/B everywhere

    def put(row, col, s, c):
        for i, ch in enumerate(s):
            text[row][col + i] = ch
            colour[row][col + i] = c

    def frame(top, left, bottom, right, box, c, fill=None):
        put(top, left, box[0] + box[1] * (right - left - 1) + box[2], c)
        put(bottom, left, box[6] + box[5] * (right - left - 1) + box[4], c)
        for r in range(top + 1, bottom):
            put(r, left, box[7], c)
            put(r, right, box[3], c)
            if fill is not None:
                put(r, left + 1, fill * (right - left - 1), c)

    yellow_on_blue, white_on_red = (11, 4), (15, 1)
    put(0, 0, "ZEMLAK Bildschirmprobe", (7, 4))
    frame(4, 10, 12, 60, DOUBLE, yellow_on_blue, fill=" ")
    put(4, 32, " Grüße ", white_on_red)
    put(6, 13, "Größe: Äpfel, Öl und Übermaß", yellow_on_blue)
    put(8, 13, "Warnung", white_on_red)
    frame(9, 13, 11, 41, SINGLE, yellow_on_blue, fill=" ")
    put(10, 15, "Schlüssel ±5°", yellow_on_blue)
    for r in range(5, 14):  # the shadow keeps the characters, dark grey on black
        for c in (61, 62):
            colour[r][c] = (8, 0)
    for c in range(12, 61):
        colour[13][c] = (8, 0)
    return ["".join(row) for row in text], colour


def wait_for(predicate, what, seconds=15.0):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + what)


def start_pane(tmp, script):
    return TmuxSession(["bash", "-c", script], tmp, "screen")


def check_crash(demo, check):
    """A crash after the screen is shown still leaves the normal screen, a
    visible cursor and the terminal's own modes (echo, line editing) behind."""
    with tempfile.TemporaryDirectory() as tmp:
        with start_pane(tmp, f"{demo} abort; s=$?; stty -a > {tmp}/modes; "
                             f"echo $s > {tmp}/status") as pane:
            wait_for(lambda: os.path.exists(f"{tmp}/status"), "the crashing demo to end")
            with open(f"{tmp}/status") as f:
                check(f.read().strip() == "134", "the demo did not die by SIGABRT")
            state = pane.display("#{alternate_on},#{cursor_flag}")
            check(state == "0,1", f"after the crash: alternate screen, cursor: {state!r}")
            with open(f"{tmp}/modes") as f:
                modes = set(f.read().split())
            for mode in ("echo", "icanon", "isig", "iexten", "icrnl", "ixon", "opost", "onlcr"):
                check(mode in modes, f"after the crash the terminal has -{mode}")


def check_headless(demo, check):
    """Without a terminal the demo runs headless and leaves its final screen's text
    on standard output, as it does after the terminal is restored."""
    text, _ = expected_screen()
    last = max(r for r in range(ROWS) if text[r].strip())
    want = "".join(t.rstrip() + "\n" for t in text[:last + 1])
    env = dict(os.environ, LANG="C.UTF-8")
    env.pop("ZEMLAK_HEADLESS", None)
    run = subprocess.run([demo], stdin=subprocess.DEVNULL, capture_output=True, env=env,
                         timeout=20)
    check(run.returncode == 0, f"headless exit status {run.returncode}")
    check(run.stdout.decode("utf-8") == want,
          "headless final screen:\n" + run.stdout.decode("utf-8", "replace"))
    # On a terminal, ZEMLAK_HEADLESS=1 keeps the terminal untouched: plain text only.
    master, slave = os.openpty()
    proc = subprocess.Popen([demo], stdin=slave, stdout=slave, stderr=slave,
                            env=dict(env, TERM="xterm-256color", ZEMLAK_HEADLESS="1"))
    os.close(slave)
    sent = b""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        if not select.select([master], [], [], 0.2)[0]:
            if proc.poll() is not None:
                break
            continue
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        sent += chunk
    os.close(master)
    if proc.poll() is None:
        proc.kill()
    check(proc.wait() == 0, "forced headless exit status")
    check(sent.decode("utf-8", "replace") == want.replace("\n", "\r\n"),
          "forced headless output:\n" + repr(sent[:200]))


def main():
    demo = os.path.abspath(sys.argv[1])
    failures = []

    def check(ok, message):
        if not ok:
            failures.append(message)

    check_headless(demo, check)
    check_crash(demo, check)
    with tempfile.TemporaryDirectory() as tmp:
        script = (
            f"stty -g > {tmp}/before; {demo}; echo $? > {tmp}/status; stty -g > {tmp}/after; "
            f"read -t 1 -n 1 leak; echo \"leak=[$leak]\" > {tmp}/leak; touch {tmp}/done")
        with start_pane(tmp, script) as pane:
            text, colour = expected_screen()
            wait_for(lambda: "Schlüssel" in pane.screen(), "the demo screen")
            time.sleep(0.3)
            shown = pane.screen().split("\n")
            for r in range(ROWS):
                got = shown[r] if r < len(shown) else ""
                check(got.rstrip() == text[r].rstrip(),
                      f"row {r}: got {got.rstrip()!r}, want {text[r].rstrip()!r}")
            # The terminal may clear runs of blanks with the background colour alone
            # (so a blank's foreground is not kept), and tmux leaves cleared cells at
            # a line's end out of the capture: compare what is visible.
            cells = parse_cells(pane.capture("-e", "-N"))
            for r in range(ROWS):
                for c in range(min(COLUMNS, len(cells[r]) if r < len(cells) else 0)):
                    _, fg, bg = cells[r][c]
                    want_fg, want_bg = colour[r][c]
                    if bg != want_bg or (text[r][c] != " " and fg != want_fg):
                        failures.append(f"colour at {r},{c}: got {(fg, bg)}, want {colour[r][c]}")
                        break
            check(len(cells) > 12 and len(cells[6]) > 62, "interior rows missing from the capture")
            cursor = pane.display("#{cursor_y},#{cursor_x},#{cursor_flag},#{alternate_on}")
            check(cursor == "10,31,1,1", f"cursor and screen while running: {cursor!r}")

            pane.send_text("x")
            wait_for(lambda: os.path.exists(f"{tmp}/done"), "the demo to end")
            with open(f"{tmp}/status") as f:
                check(f.read().strip() == "0", "exit status")
            with open(f"{tmp}/before") as f1, open(f"{tmp}/after") as f2:
                check(f1.read() == f2.read(), "terminal modes not restored")
            with open(f"{tmp}/leak") as f:
                check(f.read().strip() == "leak=[]", "the key pressed leaked to the shell")
            state = pane.display("#{alternate_on},#{cursor_flag}")
            check(state == "0,1", f"after exit: alternate screen, cursor: {state!r}")
            after = [line.rstrip() for line in pane.screen().split("\n")]
            last = max(r for r in range(ROWS) if text[r].strip())
            check(after[:last + 1] == [t.rstrip() for t in text[:last + 1]],
                  "final screen not left in the pane:\n" + "\n".join(after))
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
