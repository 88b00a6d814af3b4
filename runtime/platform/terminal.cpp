#include "runtime/platform/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncurses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "runtime/platform/platform.h"
#include "runtime/platform/signals_internal.h"
#include "runtime/platform/terminal_frame.h"
#include "runtime/platform/terminal_session.h"

namespace zemlak::platform {
namespace {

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

// The master side of a pseudo-terminal session (tests): a thread keeps reading it, so
// that a large present never waits on a full pseudo-terminal; a drain takes what came.
class PseudoMaster {
 public:
  explicit PseudoMaster(int fd) : fd_(fd), reader_([this] { Run(); }) {}
  ~PseudoMaster() {
    stop_ = true;
    reader_.join();
    ::close(fd_);
  }
  PseudoMaster(const PseudoMaster&) = delete;
  PseudoMaster& operator=(const PseudoMaster&) = delete;

  int fd() const { return fd_; }
  std::string Take() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ReadReady();
    return std::exchange(received_, "");
  }

 private:
  void ReadReady() {
    std::array<char, 4096> buffer;
    for (;;) {
      const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
      if (n <= 0) break;
      received_.append(buffer.data(), static_cast<std::size_t>(n));
    }
  }
  void Run() {
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 10) <= 0 || (ready.revents & POLLIN) == 0) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      ReadReady();
    }
  }

  int fd_;
  std::mutex mutex_;
  std::string received_;
  std::atomic<bool> stop_{false};
  std::thread reader_;
};

struct TerminalState {
  SCREEN* screen = nullptr;
  WINDOW* keys = nullptr;  // a pad: curses never refreshes it, so reading keys sends nothing
  FILE* out = nullptr;
  FILE* in = nullptr;
  bool own_files = false;  // pseudo-terminal session: the files are ours to close
  std::unique_ptr<PseudoMaster> pseudo;
  bool color = false;
  std::optional<TerminalFrame> frame;  // what the terminal shows; draws every present
  std::string pending;  // bytes of the present being built
  std::string small_notice;  // UTF-8
  int cursor_style = -1;
  bool style_changed = false;  // a style was sent: the end sends `styles.reset`
  CursorStyles styles;
  bool mouse = false;
  int writes = 0;  // write() calls of presents (tests)
  struct sigaction continue_action {};  // SIGCONT's action before the session
};
TerminalState state;

// Set when the process goes on after a stop: curses' stop handler gives the terminal
// back and takes it again in its own way, clearing the screen, and another program may
// have drawn meanwhile; the next present redraws everything. Also set when the stop
// was refused (an orphaned process group), after which curses has cleared too.
volatile std::sig_atomic_t continued = 0;
struct sigaction curses_stop {};  // curses' own handler of SIGTSTP, which OnStop wraps

void OnContinue(int) { continued = 1; }

void OnStop(int number) {
  curses_stop.sa_handler(number);
  continued = 1;
}

// Wraps curses' stop handler, when it installed one, and catches SIGCONT.
void CatchContinue() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  action.sa_handler = OnContinue;
  ::sigaction(SIGCONT, &action, &state.continue_action);
  ::sigaction(SIGTSTP, nullptr, &curses_stop);
  if ((curses_stop.sa_flags & SA_SIGINFO) != 0 || curses_stop.sa_handler == SIG_DFL ||
      curses_stop.sa_handler == SIG_IGN) {
    curses_stop.sa_handler = SIG_DFL;
    return;
  }
  action = curses_stop;
  action.sa_handler = OnStop;
  ::sigaction(SIGTSTP, &action, nullptr);
}

// Puts SIGCONT and curses' stop handler back.
void ReleaseContinue() {
  ::sigaction(SIGCONT, &state.continue_action, nullptr);
  if (curses_stop.sa_handler != SIG_DFL) ::sigaction(SIGTSTP, &curses_stop, nullptr);
  curses_stop = {};
}

// Sends `bytes` to the terminal, in one write() unless the terminal takes less at a
// time: a short write goes on with the rest, an interrupted or full one is retried.
// Gives up when the terminal has gone.
void WriteOut(std::string_view bytes) {
  std::fflush(state.out);
  const int fd = fileno(state.out);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    ++state.writes;
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd writable{fd, POLLOUT, 0};
      ::poll(&writable, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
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
  if (std::string set = TerminalStringCapability("Ss"); !set.empty()) {
    std::string reset = TerminalStringCapability("Se");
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
  bytes += TerminalStringCapability("cnorm");
  if (state.style_changed) bytes += state.styles.reset;
  bytes += TerminalStringCapability("rmkx");
  bytes += TerminalStringCapability("rmcup");
  bytes += "\r\n";
  return bytes;
}

// A shape of three or more scan lines is the block (insert) cursor, else the
// underline; the style's sequence, when it changes, goes to `out`.
void ApplyCursorStyle(const CursorState& cursor, std::string& out) {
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
  out += seq;
}

// NO_COLOR set and not empty: the user wants no colours, so the terminal is drawn as
// one without them (the same cells, highlights in reverse video).
bool ColorsRefused() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && *value != '\0';
}

// Takes the character set of `locale` ("": the user's) for keys and the screen; true
// when it is UTF-8. A locale that cannot be had leaves the C locale's ASCII.
bool UseLocale(const char* locale) {
  if (std::setlocale(LC_CTYPE, locale) == nullptr) std::setlocale(LC_CTYPE, "C");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// Opens curses on the terminal for its modes, key decoding and terminfo; the screen
// is drawn by the session's own frame, never by curses. Characters go in and out in
// the character set of `locale`. A terminal without cursor addressing is refused.
bool OpenSession(const char* type, FILE* out, FILE* in, const char* locale) {
  const bool utf8 = UseLocale(locale);
  SCREEN* screen = newterm(type, out, in);
  if (screen == nullptr) return false;
  set_term(screen);
  TerminalCapabilities caps = TerminalCapabilitiesNow();
  WINDOW* keys = caps.cup.empty() ? nullptr : newpad(1, 1);
  if (keys == nullptr) {
    endwin();
    delscreen(screen);
    return false;
  }
  state.screen = screen;
  state.keys = keys;
  state.out = out;
  state.in = in;
  raw();
  noecho();
  nonl();
  keypad(keys, TRUE);
  meta(keys, TRUE);
  intrflush(keys, FALSE);
  set_escdelay(kEscapeDelayMs);
  state.color = has_colors() && !ColorsRefused();
  ColorMode colors;
  if (state.color) {
    start_color();
    colors = {true, COLORS >= 16};
  }
  state.frame.emplace(std::move(caps), colors, utf8);
  state.frame->SetSmallNotice(state.small_notice);
  state.styles = TerminalCursorStyles();
  CatchContinue();
  return true;
}

}  // namespace

bool TerminalOpen() {
  if (state.screen != nullptr) return true;
  SetCrashRestoreModes(fileno(stdout));  // the modes curses changes, as found
  if (!OpenSession(nullptr, stdout, stdin, "")) {
    SetCrashRestoreModes(-1);
    return false;
  }
  SetCrashRestoreBytes(CrashRestoreBytes());
  return true;
}

bool TerminalActive() { return state.screen != nullptr; }

WINDOW* TerminalKeyWindow() { return state.keys; }

int TerminalInputFd() { return state.screen != nullptr ? fileno(state.in) : -1; }

bool TerminalHasColor() { return state.color; }

void TerminalSize(uint16_t& rows, uint16_t& columns) {
  rows = static_cast<uint16_t>(std::max(LINES, 0));
  columns = static_cast<uint16_t>(std::max(COLS, 0));
}

void TerminalSetSmallNotice(std::string_view utf8) {
  state.small_notice = utf8;
  if (state.frame) state.frame->SetSmallNotice(utf8);
}

void TerminalPresent(std::span<const Cell> cells, DisplaySize size, const CursorState& cursor) {
  if (state.screen == nullptr) return;
  std::string& out = state.pending;
  out.clear();
  if (continued != 0) {
    continued = 0;
    state.frame->Invalidate();
  }
  const TerminalFrame::CursorShown shown =
      state.frame->Draw(cells, size, cursor, LINES, COLS, out);
  if (shown.visibility_changed) state.cursor_style = -1;  // showing it may reset its style
  if (shown.visible) ApplyCursorStyle(cursor, out);
  if (!out.empty()) WriteOut(out);
}

bool TerminalWaitInput(int timeout_ms) {
  if (state.screen == nullptr) return false;
  DisplayPresent();
  pollfd fd{fileno(state.in), POLLIN, 0};
  return ::poll(&fd, 1, timeout_ms) > 0;
}

void TerminalInvalidate() {
  if (state.screen != nullptr) state.frame->Invalidate();
}

void TerminalRepaint() {
  if (state.screen == nullptr) return;
  TerminalInvalidate();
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

// Ends the curses session: mouse reports off, the normal rendition, the user's
// cursor style back where the session changed it, the cursor shown, the modes and
// the screen as found. curses never learnt where the frame left the cursor, so its
// own last moves address the screen absolutely.
void EndSession() {
  ReleaseContinue();
  if (state.mouse) mousemask(0, nullptr);
  std::string end;
  state.frame->ResetRendition(end);
  if (state.style_changed) end += state.styles.reset;
  WriteOut(end);
  curs_set(1);
  flushinp();
  delwin(state.keys);
  endwin();
  delscreen(state.screen);
  std::fflush(state.out);
}

// Forgets the session; the files of a pseudo-terminal session are closed.
void ReleaseSession() {
  if (state.own_files) {
    std::fclose(state.out);
    std::fclose(state.in);
  } else {
    SetCrashRestoreBytes("");
    SetCrashRestoreModes(-1);
  }
  std::string notice = std::move(state.small_notice);
  state = TerminalState{};
  state.small_notice = std::move(notice);
}

}  // namespace

void TerminalClose() {
  if (state.screen == nullptr) return;
  EndSession();
  ReleaseSession();
}

std::string TerminalClosePseudoForTest() {
  if (state.screen == nullptr || !state.pseudo) return "";
  EndSession();
  std::string sent = TerminalDrainPseudoForTest();
  ReleaseSession();
  return sent;
}

bool TerminalOpenPseudoForTest(const char* type, const char* locale) {
  if (state.screen != nullptr) return false;
  int master = -1;
  int slave = -1;
  winsize size{kDisplayRows, kDisplayColumns, 0, 0};
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) return false;
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  auto pseudo = std::make_unique<PseudoMaster>(master);
  const int slave_in = ::dup(slave);
  FILE* out = ::fdopen(slave, "w");
  FILE* in = slave_in >= 0 ? ::fdopen(slave_in, "r") : nullptr;
  if (out == nullptr || in == nullptr || !OpenSession(type, out, in, locale)) {
    if (out != nullptr) std::fclose(out); else ::close(slave);
    if (in != nullptr) std::fclose(in); else if (slave_in >= 0) ::close(slave_in);
    return false;
  }
  state.own_files = true;
  state.pseudo = std::move(pseudo);
  DisplayUseTerminal();
  return true;
}

void TerminalResizePseudoForTest(int rows, int columns) {
  if (!state.pseudo) return;
  winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
  ::ioctl(state.pseudo->fd(), TIOCSWINSZ, &size);
  resize_term(rows, columns);
}

void TerminalTypePseudoForTest(std::string_view bytes) {
  if (!state.pseudo) return;
  while (!bytes.empty()) {
    const ssize_t n = ::write(state.pseudo->fd(), bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int TerminalWritesForTest() { return state.writes; }

std::string TerminalDrainPseudoForTest() {
  if (!state.pseudo) return "";
  std::fflush(state.out);
  return state.pseudo->Take();
}

}  // namespace zemlak::platform
