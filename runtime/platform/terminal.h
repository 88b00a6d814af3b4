#pragma once
// The terminal session behind the display: one ncursesw screen in raw mode (no signals,
// no flow control), no echo, keypad decoding, a short escape delay so that a lone Esc
// arrives at once. curses decodes keys and knows the terminal; the session draws the
// screen itself and sends each present in one write(). Keys are read by the keyboard's
// platform files from TerminalKeyWindow; this unit opens, presents, repaints, restores.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct _win_st;  // curses' WINDOW

namespace zemlak::platform {

// Escape delay of the session, in milliseconds.
inline constexpr int kEscapeDelayMs = 25;

// True while a terminal session is open (false for the headless back end).
bool TerminalActive();

// The curses window to read keys from (wget_wch): a pad, which curses never refreshes,
// so reading sends nothing to the terminal. Null when no session is open.
::_win_st* TerminalKeyWindow();

// The file descriptor of terminal input, for poll(); -1 when no session is open.
int TerminalInputFd();

// Blocks until terminal input is ready or `timeout_ms` passes (negative: no limit),
// presenting the display first. True when input is ready; false on timeout, when a
// signal interrupts the wait, and at once without a session.
bool TerminalWaitInput(int timeout_ms);

// Redraws every cell that fits the terminal (a terminal smaller than the display shows
// the top-left part) and presents.
void TerminalRepaint();

// Turns xterm mouse reporting of left and right button presses and releases on or
// off. Returns true when the terminal reports the mouse (false without a session).
bool TerminalSetMouse(bool on);

// Benchmarks and tests: opens a terminal session on a new pseudo-terminal of
// 80x25 for terminal type `type` in the character set of locale `locale` instead of
// the process's terminal, and makes it the display's back end. False on failure.
bool TerminalOpenPseudoForTest(const char* type = "xterm-256color",
                               const char* locale = "C.UTF-8");
// Resizes the pseudo-terminal session as a window resize would (before the
// KEY_RESIZE that the keyboard then reads). Tests only.
void TerminalResizePseudoForTest(int rows, int columns);
// Sends `bytes` to the session as if typed on the pseudo-terminal. Tests only.
void TerminalTypePseudoForTest(std::string_view bytes);
// write() calls the session has made for presents and its end since it opened.
int TerminalWritesForTest();
// Everything the session has sent to the pseudo-terminal since the last call.
std::string TerminalDrainPseudoForTest();
// Ends the pseudo-terminal session as TerminalClose does; value is everything it
// sent since the last drain, the end's bytes included. Empty without such a session.
std::string TerminalClosePseudoForTest();

}  // namespace zemlak::platform
