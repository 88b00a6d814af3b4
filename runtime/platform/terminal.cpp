#include "runtime/platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/platform/cp437.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/signals_internal.h"
#include "runtime/platform/terminal_session.h"

namespace zemlak::platform {
namespace {

constexpr std::size_t kCellCount = std::size_t{kDisplayRows} * kDisplayColumns;
constexpr int kNoPair = -1;
constexpr int kPcWhite = 7;
constexpr int kPcBlack = 0;
constexpr uint16_t kHiddenLineBit = 0x20;  // a cursor start line with it hides the cursor

// How the terminal sets its cursor's style: a sequence with one parameter, the
// parameters for a block and an underline, and the sequence back to the user's own
// style (the terminal's default, not one of the fixed styles).
// `set` is empty when the terminal has none.
struct CursorStyles {
  std::string set;
  int block = 0;
  int underline = 0;
  std::string reset;
};

struct TerminalState {
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
  bool own_files = false;  // pseudo-terminal session: the files are ours to close
  int pty_master = -1;
  bool color = false;
  bool bright_colors = false;  // colours 8-15 exist
  std::array<int, 128> pair_of{};  // colour pair per (foreground 0-15, background 0-7)
  int next_pair = 1;
  std::array<Cell, kCellCount> shown{};
  bool shown_valid = false;
  int cursor_visibility = -1;
  int cursor_style = -1;
  bool style_changed = false;  // a style was sent: the end sends `styles.reset`
  CursorStyles styles;
  bool mouse = false;
};
TerminalState state;

// PC colour bits (1 blue, 2 green, 4 red) to curses colour numbers (1 red, 4 blue).
short CursesColor(int pc) {
  return static_cast<short>(((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2));
}

// The colour pair of a foreground (0-15) on a background (0-7), made when first used.
// White on black is pair 0, which curses draws as exactly that once colours are
// started; so the 63 pairs of an eight-colour terminal cover all its combinations.
int PairFor(int foreground, int background) {
  if (foreground == kPcWhite && background == kPcBlack) return 0;
  int& pair = state.pair_of[foreground * 8 + background];
  if (pair != 0) return pair;
  if (state.next_pair >= COLOR_PAIRS) {
    pair = kNoPair;
    return pair;
  }
  short fg = CursesColor(foreground & 7);
  if (foreground & 8) fg = static_cast<short>(fg + 8);
  init_pair(static_cast<short>(state.next_pair), fg, CursesColor(background));
  pair = state.next_pair++;
  return pair;
}

// The curses rendition of a PC attribute: colours with bright as colours 8-15 (or
// bold) and blink as blink; without colours normal, reverse, bold or underline.
void Rendition(uint8_t attribute, attr_t& attrs, short& pair) {
  const int fg = attribute & 0x07;
  const int bg = (attribute >> 4) & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  attrs = (attribute & 0x80) ? A_BLINK : A_NORMAL;
  pair = 0;
  if (state.color) {
    int p = PairFor(fg | (bright && state.bright_colors ? 8 : 0), bg);
    if (p == kNoPair) p = 0;
    pair = static_cast<short>(p);
    if (bright && !state.bright_colors) attrs |= A_BOLD;
    return;
  }
  if (bg != 0 && fg == 0) attrs |= A_REVERSE;
  if (fg == 1 && bg == 0) attrs |= A_UNDERLINE;
  if (bright) attrs |= A_BOLD;
}

void DrawCell(int row, int column, Cell cell) {
  wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.character)), L'\0'};
  attr_t attrs = A_NORMAL;
  short pair = 0;
  Rendition(cell.attribute, attrs, pair);
  cchar_t cc;
  setcchar(&cc, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &cc);
}

void WriteOut(std::string_view bytes) {
  std::fflush(state.out);
  const int fd = fileno(state.out);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The terminfo string `name`, empty when the terminal has none.
std::string Capability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

// The terminal's cursor styles: its terminfo entry, else DECSCUSR (blinking block 1,
// blinking underline 3, like the PC's cursor) for the xterm-like terminals that have
// it without saying so, the Linux console's own sequence; none for others. DECSCUSR
// goes back with its parameter 0, the user's configured style: terminfo's `Se` for
// it names a fixed style (xterm's is the steady block).
CursorStyles TerminalCursorStyles() {
  constexpr std::string_view kDecscusr = "\x1b[%p1%d q";
  constexpr std::string_view kDecscusrReset = "\x1b[0 q";
  const std::string_view name = termname();
  if (std::string set = Capability("Ss"); !set.empty()) {
    std::string reset = Capability("Se");
    if (set == kDecscusr || reset.empty()) reset = kDecscusrReset;
    return {set, 1, 3, reset};
  }
  for (std::string_view prefix : {"xterm", "tmux", "foot", "alacritty", "kitty"}) {
    if (name.starts_with(prefix)) {
      return {std::string(kDecscusr), 1, 3, std::string(kDecscusrReset)};
    }
  }
  if (name.starts_with("linux")) return {"\x1b[?%p1%dc", 6, 2, "\x1b[?0c"};
  return {};
}

// What a crash writes to put the terminal back: mouse reports off, normal
// rendition, visible cursor (of the user's style, once the session changed it),
// keypad off, the normal screen.
std::string CrashRestoreBytes() {
  std::string bytes = "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1006l\x1b[0m";
  bytes += Capability("cnorm");
  if (state.style_changed) bytes += state.styles.reset;
  bytes += Capability("rmkx");
  bytes += Capability("rmcup");
  bytes += "\r\n";
  return bytes;
}

// A shape of three or more scan lines is the block (insert) cursor, else the underline.
void ApplyCursorStyle(const CursorState& cursor) {
  if (state.styles.set.empty()) return;
  const bool block = cursor.end_line - cursor.start_line >= 3;
  const int style = block ? state.styles.block : state.styles.underline;
  if (style == state.cursor_style) return;
  state.cursor_style = style;
  const char* seq = tiparm(state.styles.set.c_str(), style);
  if (seq == nullptr) return;
  if (!state.style_changed) {
    state.style_changed = true;
    if (!state.own_files) SetCrashRestoreBytes(CrashRestoreBytes());
  }
  WriteOut(seq);
}

void EnsureUtf8Locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool OpenSession(const char* type, FILE* out, FILE* in) {
  EnsureUtf8Locale();
  SCREEN* screen = newterm(type, out, in);
  if (screen == nullptr) return false;
  set_term(screen);
  state.screen = screen;
  state.out = out;
  state.in = in;
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  typeahead(-1);
  set_escdelay(kEscapeDelayMs);
  state.color = has_colors();
  if (state.color) {
    start_color();
    state.bright_colors = COLORS >= 16;
  }
  state.styles = TerminalCursorStyles();
  return true;
}

}  // namespace

bool TerminalOpen() {
  if (state.screen != nullptr) return true;
  SetCrashRestoreModes(fileno(stdout));  // the modes curses changes, as found
  if (!OpenSession(nullptr, stdout, stdin)) {
    SetCrashRestoreModes(-1);
    return false;
  }
  SetCrashRestoreBytes(CrashRestoreBytes());
  return true;
}

bool TerminalActive() { return state.screen != nullptr; }

int TerminalInputFd() { return state.screen != nullptr ? fileno(state.in) : -1; }

bool TerminalHasColor() { return state.color; }

void TerminalPresent(std::span<const Cell> cells, const CursorState& cursor) {
  if (state.screen == nullptr) return;
  const int rows = std::min<int>(LINES, kDisplayRows);
  const int columns = std::min<int>(COLS, kDisplayColumns);
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * kDisplayColumns + c;
      if (!state.shown_valid || state.shown[i] != cells[i]) DrawCell(r, c, cells[i]);
    }
  }
  std::copy(cells.begin(), cells.end(), state.shown.begin());
  state.shown_valid = true;
  const bool on_screen = cursor.row < rows && cursor.column < columns;
  const int visibility = ((cursor.start_line & kHiddenLineBit) == 0 && on_screen) ? 1 : 0;
  if (visibility != state.cursor_visibility) {
    curs_set(visibility);
    state.cursor_visibility = visibility;
    state.cursor_style = -1;  // showing the cursor may reset its style
  }
  if (on_screen) wmove(stdscr, cursor.row, cursor.column);
  wnoutrefresh(stdscr);
  doupdate();
  if (visibility == 1) ApplyCursorStyle(cursor);
}

bool TerminalWaitInput(int timeout_ms) {
  if (state.screen == nullptr) return false;
  DisplayPresent();
  pollfd fd{fileno(state.in), POLLIN, 0};
  return ::poll(&fd, 1, timeout_ms) > 0;
}

void TerminalRepaint() {
  if (state.screen == nullptr) return;
  state.shown_valid = false;
  clearok(curscr, TRUE);
  DisplayPresent();
}

bool TerminalSetMouse(bool on) {
  if (state.screen == nullptr) return false;
  const mmask_t mask =
      on ? (BUTTON1_PRESSED | BUTTON1_RELEASED | BUTTON3_PRESSED | BUTTON3_RELEASED) : 0;
  mouseinterval(0);
  const mmask_t granted = mousemask(mask, nullptr);
  state.mouse = on && granted != 0;
  return state.mouse;
}

namespace {

// Ends the curses session: mouse reports off, the user's cursor style back where
// the session changed it, the cursor shown, the modes and the screen as found.
void EndSession() {
  if (state.mouse) mousemask(0, nullptr);
  if (state.style_changed) WriteOut(state.styles.reset);
  curs_set(1);
  flushinp();
  endwin();
  delscreen(state.screen);
  std::fflush(state.out);
}

// Forgets the session; the files of a pseudo-terminal session are closed.
void ReleaseSession() {
  if (state.own_files) {
    std::fclose(state.out);
    std::fclose(state.in);
    ::close(state.pty_master);
  } else {
    SetCrashRestoreBytes("");
    SetCrashRestoreModes(-1);
  }
  state = TerminalState{};
}

}  // namespace

void TerminalClose() {
  if (state.screen == nullptr) return;
  EndSession();
  ReleaseSession();
}

std::string TerminalClosePseudoForTest() {
  if (state.screen == nullptr || state.pty_master < 0) return "";
  EndSession();
  std::string sent = TerminalDrainPseudoForTest();
  ReleaseSession();
  return sent;
}

bool TerminalOpenPseudoForTest(const char* type) {
  if (state.screen != nullptr) return false;
  int master = -1;
  int slave = -1;
  winsize size{kDisplayRows, kDisplayColumns, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
  const int slave_in = ::dup(slave);
  FILE* out = ::fdopen(slave, "w");
  FILE* in = slave_in >= 0 ? ::fdopen(slave_in, "r") : nullptr;
  if (out == nullptr || in == nullptr || !OpenSession(type, out, in)) {
    if (out != nullptr) std::fclose(out); else ::close(slave);
    if (in != nullptr) std::fclose(in); else if (slave_in >= 0) ::close(slave_in);
    ::close(master);
    return false;
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  state.own_files = true;
  state.pty_master = master;
  DisplayUseTerminal();
  return true;
}

void TerminalResizePseudoForTest(int rows, int columns) {
  if (state.pty_master < 0) return;
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ::ioctl(state.pty_master, TIOCSWINSZ, &size);
  resize_term(rows, columns);
}

std::string TerminalDrainPseudoForTest() {
  std::string sent;
  if (state.pty_master < 0) return sent;
  std::fflush(state.out);
  std::array<char, 4096> buffer;
  for (;;) {
    const ssize_t n = ::read(state.pty_master, buffer.data(), buffer.size());
    if (n <= 0) break;
    sent.append(buffer.data(), static_cast<std::size_t>(n));
  }
  return sent;
}

}  // namespace zemlak::platform
