"""A program under tmux: 80x25 (or another size), TERM=xterm-256color (or another), LANG=C.UTF-8
(or another locale), one private tmux server per session (its own -L socket), screen read back
with capture-pane."""

import os
import re
import shlex
import subprocess
import time

COLUMNS, ROWS = 80, 25
TIMEOUT = 15.0
# The title box of the table picker, where Esc in the grid returns to.
PICKER_TITLE = "ZEMLAK - Anzeigen"


def as_reader(*argv):
    """The command run as a user who may only read what root made (setpriv to nobody);
    unchanged when not run as root."""
    if os.geteuid() != 0:
        return list(argv)
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", *argv]


def _running(pid):
    """Whether process `pid` still runs (an ended one waiting to be reaped does not)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class TmuxSession:
    _count = 0

    def __init__(self, argv, cwd, name, term="xterm-256color", columns=COLUMNS, rows=ROWS,
                 locale="C.UTF-8"):
        TmuxSession._count += 1
        self.socket = f"zemlak-{name}-{os.getpid()}-{TmuxSession._count}"
        self.columns, self.rows = columns, rows
        inner = " ".join(shlex.quote(a) for a in argv)
        script = (f"env TERM={term} LANG={locale} LC_ALL={locale} {inner}; "
                  f"echo \"[exit $?]\"; sleep 600")
        # The server takes its environment from ours: the program must see a terminal.
        env = {k: v for k, v in os.environ.items() if k != "ZEMLAK_HEADLESS"}
        # LeakSanitizer's exit check can hang a sanitizer build whose terminal was torn
        # down under it, spinning for ever; leaks are checked by the unit tests.
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        self._tmux("-f", "/dev/null", "new-session", "-d", "-s", "main", "-x", str(columns),
                   "-y", str(rows), "-c", str(cwd), script, env=env)

    def _tmux(self, *args, check=True, env=None):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=check,
                              capture_output=True, text=True, env=env)

    def close(self):
        try:
            pid = self.program_pid()
        except (OSError, IndexError, ValueError):
            pid = None
        self._tmux("kill-server", check=False)
        # A program that outlives its terminal would run on after the test.
        deadline = time.monotonic() + 5
        while pid is not None and _running(pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        if pid is not None and _running(pid):
            os.kill(pid, 9)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def send(self, *keys):
        """Keys by tmux name (F1, C-Left, M-a, Escape, ...)."""
        self._tmux("send-keys", "-t", "main", *keys)

    def send_text(self, text):
        self._tmux("send-keys", "-t", "main", "-l", text)

    def program_pid(self):
        """The pid of the program: the child of the pane's shell."""
        shell = self._tmux("display-message", "-p", "-t", "main", "#{pane_pid}").stdout.strip()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            return int(f.read().split()[0])

    def cpu_ticks(self):
        """Processor time the program has used so far, in clock ticks (utime + stime)."""
        with open(f"/proc/{self.program_pid()}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def resize(self, columns, rows):
        self.columns, self.rows = columns, rows
        self._tmux("resize-window", "-t", "main", "-x", str(columns), "-y", str(rows))

    def capture(self, *flags):
        """The pane as capture-pane prints it with `flags` (-e for colours, -N ...)."""
        return self._tmux("capture-pane", "-p", *flags, "-t", "main").stdout

    def screen(self):
        return self.capture()

    def display(self, fmt):
        """A tmux format of the pane, such as "#{cursor_x},#{alternate_on}"."""
        return self._tmux("display-message", "-p", "-t", "main", fmt).stdout.strip()

    def lines(self):
        return (self.screen().split("\n") + [""] * self.rows)[:self.rows]

    def wait_for(self, predicate, what, timeout=TIMEOUT):
        """Polls the screen until predicate(screen text) holds; fails after `timeout`."""
        deadline = time.monotonic() + timeout
        while True:
            text = self.screen()
            if predicate(text):
                return text
            if time.monotonic() > deadline:
                raise AssertionError(f"timed out waiting for {what}; screen:\n{text}")
            time.sleep(0.05)

    def wait_text(self, text, timeout=TIMEOUT):
        return self.wait_for(lambda s: text in s, repr(text), timeout)

    def wait_status(self, text, timeout=TIMEOUT):
        """Polls until the viewer's status field (bottom row, columns 43 to 65, trailing
        blanks cut) reads `text`, such as "5/120" or "2/10 gelöscht"."""
        return self.wait_for(
            lambda s: (s.split("\n") + [""] * self.rows)[self.rows - 1][43:66].rstrip() == text,
            f"status {text!r}", timeout)

    def leave_viewer(self):
        """Esc leaves the grid for the title box, Esc there ends the program; returns
        the program's exit status."""
        self.send("Escape")
        self.wait_text(PICKER_TITLE)
        self.send("Escape")
        return self.exit_status()

    def exit_status(self, timeout=TIMEOUT):
        screen = self.wait_for(lambda s: re.search(r"\[exit \d+\]", s), "the program's end",
                               timeout)
        return int(re.search(r"\[exit (\d+)\]", screen).group(1))

    def cells(self):
        """The screen as rows of (character, foreground, background) with ANSI colour
        numbers (None for the terminal's default), each row padded to the full width."""
        return parse_cells(self.capture("-e"), pad=True)


_SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def parse_cells(captured, pad=False):
    """Rows of (character, fg, bg) from `capture-pane -e` output; colours as in cells().
    tmux leaves cleared cells at a line's end out: with `pad` they are filled in with
    the colours in effect there, else each row is as far as it was captured."""
    rows = []
    fg = bg = None
    for line in captured.split("\n")[:ROWS]:
        row = []
        pos = 0
        while pos < len(line):
            m = _SGR.match(line, pos)
            if m:
                fg, bg = _apply_sgr(m.group(1), fg, bg)
                pos = m.end()
                continue
            if line[pos] != "\x1b":  # other sequences carry no colour
                row.append((line[pos], fg, bg))
            pos += 1
        if pad:
            row += [(" ", fg, bg)] * (COLUMNS - len(row))
        rows.append(row)
    return rows


def _apply_sgr(params, fg, bg):
    codes = [int(c) if c else 0 for c in re.split("[;:]", params)]
    i = 0
    while i < len(codes):
        c = codes[i]
        if c == 0:
            fg = bg = None
        elif 30 <= c <= 37:
            fg = c - 30
        elif 90 <= c <= 97:
            fg = c - 90 + 8
        elif 40 <= c <= 47:
            bg = c - 40
        elif 100 <= c <= 107:
            bg = c - 100 + 8
        elif c == 39:
            fg = None
        elif c == 49:
            bg = None
        elif c in (38, 48) and i + 2 < len(codes) and codes[i + 1] == 5:
            if c == 38:
                fg = codes[i + 2]
            else:
                bg = codes[i + 2]
            i += 2
        i += 1
    return fg, bg
