#include "runtime/platform/terminal_frame.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ncurses.h>
#include <poll.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"
#include "runtime/platform/key_source.h"
#include "runtime/platform/terminal.h"
#include "runtime/platform/terminal_emulator_for_test.h"

namespace zemlak::platform {
namespace {

// How a cell of attribute `attribute` must look: colours (curses numbers, bright as
// 8-15 or bold) or, without colours, reverse, underline and bold; blink either way.
Emulator::Glyph Expected(Cell cell, const ColorMode& mode) {
  const auto curses = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
  const int fg = cell.attribute & 7;
  const int bg = (cell.attribute >> 4) & 7;
  const bool bright = (cell.attribute & 8) != 0;
  Emulator::Glyph g;
  g.ch = cell.character;
  g.blink = (cell.attribute & 0x80) != 0;
  if (mode.color) {
    g.fg = curses(fg) + (bright && mode.bright ? 8 : 0);
    g.bg = curses(bg);
    g.bold = bright && !mode.bright;
  } else {
    g.reverse = bg != 0 && fg == 0;
    g.underline = fg == 1 && bg == 0;
    g.bold = bright;
  }
  return g;
}

// Compares what a blank shows (its background, reverse, underline) or everything.
bool LooksAlike(const Emulator::Glyph& a, const Emulator::Glyph& b) {
  if (a.ch != b.ch || a.bg != b.bg || a.reverse != b.reverse || a.underline != b.underline) {
    return false;
  }
  return a.ch == U' ' || (a.fg == b.fg && a.bold == b.bold && a.blink == b.blink);
}


// The terminal types whose sessions the tests draw on: 256 colours, eight colours
// with bce, without bce (tmux), the Linux console, no colours, and a terminal that
// scrolls when its bottom-right cell is written (ansi: no deferred wrap).
constexpr const char* kTypes[] = {"xterm-256color", "xterm", "tmux-256color",
                                  "linux", "vt100", "ansi"};

ColorMode SessionColors() {
  const bool color = DisplayHasColor();
  return {color, color && tigetnum("colors") >= 16};
}

// Every cell of the terminal (`rows` x `columns`) shows the display's cell, or a
// blank outside it; the cursor stands where the display has it when it shows (or
// cannot be hidden).
void ExpectScreen(const Emulator& term, int rows, int columns, const ColorMode& mode,
                  const TerminalCapabilities& caps, bool cursor_hidden) {
  const std::span<const Cell> cells = DisplayCells();
  // A terminal too small for the screen gives its last row to the notice.
  const bool small = rows < kDisplayMinRows || columns < kDisplayColumns;
  const int cell_rows = small ? rows - 1 : rows;
  int wrong = 0;
  for (int r = 0; r < cell_rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const Cell want = r < kDisplayRows && c < kDisplayColumns
                            ? cells[r * kDisplayColumns + c]
                            : Cell{' ', 0x07};
      if (!LooksAlike(Expected(want, mode), term.At(r, c)) && wrong++ == 0) {
        ADD_FAILURE() << "cell " << r << "," << c << ": wanted U+" << std::hex
                      << static_cast<uint32_t>(Expected(want, mode).ch) << " attribute "
                      << static_cast<int>(want.attribute) << ", shown U+"
                      << static_cast<uint32_t>(term.At(r, c).ch) << " fg " << std::dec
                      << term.At(r, c).fg << " bg " << term.At(r, c).bg;
      }
    }
  }
  EXPECT_EQ(0, wrong) << "cells shown wrong";
  EXPECT_EQ(0, term.Scrolled());
  if (small) {
    std::u32string notice;
    for (int c = 0; c < columns; ++c) notice += term.At(rows - 1, c).ch;
    EXPECT_TRUE(notice.starts_with(U"Fenster zu klein")) << "no notice on the last row";
  }
  const bool on_terminal = DisplayCursorRow() < std::min<int>(cell_rows, kDisplayRows) &&
                           DisplayCursorColumn() < std::min<int>(columns, kDisplayColumns);
  const bool visible = !cursor_hidden && on_terminal;
  if (!caps.civis.empty()) {
    EXPECT_EQ(visible, term.CursorVisible());
  }
  if (visible || (on_terminal && caps.civis.empty())) {
    EXPECT_EQ(DisplayCursorRow(), term.Row());
    EXPECT_EQ(DisplayCursorColumn(), term.Column());
  }
}

// One random change of the kind screens make: single cells, runs of one cell
// (window backgrounds, blank rows), whole screens, the corner cells, a shifted row,
// or the cursor's place and shape (`cursor_hidden` follows the shape).
void ChangeCells(std::mt19937& random, bool& cursor_hidden) {
  const std::span<Cell> cells = DisplayCells();
  const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
  const auto any_cell = [&] {
    const uint8_t ch = pick(3) == 0 ? ' ' : static_cast<uint8_t>(pick(256));
    return Cell{Cp437ToUnicode(ch), static_cast<uint8_t>(pick(256))};
  };
  switch (pick(6)) {
    case 0:
      for (int k = pick(20); k >= 0; --k) cells[pick(cells.size())] = any_cell();
      break;
    case 1: {
      const int row = pick(kDisplayRows);
      const int start = pick(kDisplayColumns);
      const int length = 1 + pick(kDisplayColumns - start);
      const Cell cell = any_cell();
      for (int c = start; c < start + length; ++c) cells[row * kDisplayColumns + c] = cell;
      break;
    }
    case 2:
      std::fill(cells.begin(), cells.end(), Cell{' ', static_cast<uint8_t>(pick(256))});
      break;
    case 3:
      cells[cells.size() - 1] = any_cell();
      cells[cells.size() - 2] = any_cell();
      break;
    case 4: {
      const int row = pick(kDisplayRows - 1);
      std::copy_n(cells.begin() + (row + 1) * kDisplayColumns, kDisplayColumns,
                  cells.begin() + row * kDisplayColumns);
      break;
    }
    default:
      DisplaySetCursor(static_cast<uint16_t>(pick(kDisplayRows)),
                       static_cast<uint16_t>(pick(kDisplayColumns)));
      cursor_hidden = pick(3) == 0;
      if (cursor_hidden) DisplaySetCursorShape(0x20, 0);
      else if (pick(2) == 0) DisplaySetCursorShape(0, 7);
      else DisplaySetCursorShape(kStartupCursorStart, kStartupCursorEnd);
      break;
  }
}

struct Size {
  int rows, columns;
};
constexpr Size kSizes[] = {{30, 100}, {10, 40}, {25, 80}, {24, 79}, {25, 80}};

TEST(TerminalFrameScreen, EverySuccessionOfScreensEndsAsTheCells) {
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    DisplayResetForTest();
    ASSERT_TRUE(TerminalOpenPseudoForTest(type));
    DisplaySetSmallNotice("Fenster zu klein");
    const TerminalCapabilities caps = TerminalCapabilitiesNow();
    const ColorMode mode = SessionColors();
    Emulator term(kDisplayRows, kDisplayColumns, caps.xenl, caps.bce);
    std::mt19937 random(18);
    Size size{kDisplayRows, kDisplayColumns};
    bool hidden = false;
    for (int round = 0; round < 120; ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      for (int k = random() % 4; k >= 0; --k) ChangeCells(random, hidden);
      if (round % 24 == 12) {
        size = kSizes[(round / 24) % std::size(kSizes)];
        TerminalResizePseudoForTest(size.rows, size.columns);
        term.Resize(size.rows, size.columns);
        TerminalRepaint();
      } else {
        DisplayPresent();
      }
      term.Feed(TerminalDrainPseudoForTest());
      ExpectScreen(term, size.rows, size.columns, mode, caps, hidden);
      if (HasFailure()) break;
    }
  }
  DisplayResetForTest();
}

struct CornerCase {
  const char* name;
  bool margins;  // rmam and smam kept
  bool insert;   // ich1 and insert mode kept
  bool shown;    // the corner cell reaches the terminal
};

const CornerCase kCorners[] = {
    {"margins off around it", true, false, true},
    {"pushed in by inserting", false, true, true},
    {"neither: left out", false, false, false},
};

// A terminal that scrolls when its bottom-right cell is written (automatic margins
// without the deferred wrap) keeps its rows in place whatever it offers.
TEST(TerminalFrameScreen, BottomRightCellNeverScrollsTheTerminal) {
  DisplayResetForTest();
  ASSERT_TRUE(TerminalOpenPseudoForTest("xterm"));
  const ColorMode mode{true, false};
  for (const CornerCase& c : kCorners) {
    SCOPED_TRACE(c.name);
    TerminalCapabilities caps = TerminalCapabilitiesNow();
    caps.am = true;
    caps.xenl = false;
    if (!c.margins) caps.rmam = caps.smam = "";
    if (!c.insert) caps.ich1 = caps.ich = caps.smir = caps.rmir = "";
    TerminalFrame frame(caps, mode);
    Emulator term(kDisplayRows, kDisplayColumns, false, caps.bce);
    std::vector<Cell> cells(kDisplayRows * kDisplayColumns, Cell{'.', 0x1E});
    cells.back() = Cell{'Z', 0x4F};
    cells[cells.size() - 2] = Cell{'Y', 0x70};
    CursorState cursor;
    std::string out;
    frame.Draw(cells, DisplaySize{}, cursor, kDisplayRows, kDisplayColumns, out);
    term.Feed(out);
    EXPECT_EQ(0, term.Scrolled());
    EXPECT_EQ(c.shown, out.find('Z') != std::string::npos);
    for (int r = 0; r < kDisplayRows; ++r) {
      for (int col = 0; col < kDisplayColumns; ++col) {
        const std::size_t i = static_cast<std::size_t>(r) * kDisplayColumns + col;
        if (i + 1 == cells.size() && !c.shown) continue;
        EXPECT_TRUE(LooksAlike(Expected(cells[i], mode), term.At(r, col))) << r << "," << col;
      }
    }
    out.clear();
    frame.Draw(cells, DisplaySize{}, cursor, kDisplayRows, kDisplayColumns, out);
    EXPECT_EQ(std::string::npos, out.find('Z'));  // never sent again, shown or not
  }
  DisplayResetForTest();
}

TEST(TerminalSessionWrites, EachPresentIsOneWrite) {
  DisplayResetForTest();
  ASSERT_TRUE(TerminalOpenPseudoForTest());
  const int opened = TerminalWritesForTest();
  std::mt19937 random(7);
  for (Cell& cell : DisplayCells()) {
    cell = Cell{Cp437ToUnicode(static_cast<uint8_t>(random())), static_cast<uint8_t>(random())};
  }
  DisplayPresent();  // the first: a clear and every cell
  EXPECT_EQ(opened + 1, TerminalWritesForTest());
  EXPECT_GT(TerminalDrainPseudoForTest().size(), std::size_t{kDisplayRows} * kDisplayColumns);
  DisplayPresent();  // nothing changed: nothing sent
  EXPECT_EQ(opened + 1, TerminalWritesForTest());
  bool hidden = false;
  for (int k = 0; k < 300; ++k) ChangeCells(random, hidden);
  DisplaySetCursor(3, 4);
  DisplaySetCursorShape(0, 7);
  DisplayPresent();  // cells, the cursor, its visibility and its style together
  EXPECT_EQ(opened + 2, TerminalWritesForTest());
  TerminalRepaint();
  EXPECT_EQ(opened + 3, TerminalWritesForTest());
  DisplayResetForTest();
}

// A terminal that takes a large present in pieces (its output set non-blocking by
// another program on the same terminal) still gets all of it.
TEST(TerminalSessionWrites, APresentLargerThanTheTerminalTakesArrivesWhole) {
  DisplayResetForTest();
  ASSERT_TRUE(TerminalOpenPseudoForTest("tmux-256color"));  // no bce: blanks are written
  const int flags = ::fcntl(TerminalInputFd(), F_GETFL);  // one open file with the output
  ASSERT_EQ(0, ::fcntl(TerminalInputFd(), F_SETFL, flags | O_NONBLOCK));
  const TerminalCapabilities caps = TerminalCapabilitiesNow();
  constexpr Size kLarge{200, 400};  // 80,000 cells
  TerminalResizePseudoForTest(kLarge.rows, kLarge.columns);
  Emulator term(kLarge.rows, kLarge.columns, caps.xenl, caps.bce);
  std::mt19937 random(3);
  for (Cell& cell : DisplayCells()) {
    cell = Cell{static_cast<char32_t>('A' + random() % 26), static_cast<uint8_t>(random())};
  }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TerminalRepaint();
    term.Feed(TerminalDrainPseudoForTest());
    ExpectScreen(term, kLarge.rows, kLarge.columns, SessionColors(), caps, false);
  }
  ::fcntl(TerminalInputFd(), F_SETFL, flags);
  DisplayResetForTest();
}

// Reading keys never lets curses draw its own idea of the screen, not even after the
// screen was resized under it.
TEST(TerminalSessionWrites, ReadingKeysSendsNothing) {
  DisplayResetForTest();
  ASSERT_TRUE(TerminalOpenPseudoForTest());
  DisplayCells()[0] = Cell{'A', 0x1E};
  DisplayPresent();
  TerminalDrainPseudoForTest();
  const auto type_and_read = [](std::string_view typed, char32_t ch) {
    TerminalTypePseudoForTest(typed);
    pollfd ready{TerminalInputFd(), POLLIN, 0};
    ASSERT_EQ(1, ::poll(&ready, 1, 2000));
    const KeyEvent e = KeyRead(0);
    EXPECT_EQ(KeyEventKind::kKey, e.kind);
    EXPECT_EQ(KeyWordOfUnicode(ch), e.word);
    EXPECT_EQ("", TerminalDrainPseudoForTest());
  };
  type_and_read("a", U'a');
  type_and_read("\xc3\xbc", U'ü');
  TerminalResizePseudoForTest(30, 100);
  type_and_read("b", U'b');
  TerminalResizePseudoForTest(kDisplayRows, kDisplayColumns);
  DisplayResetForTest();
}

}  // namespace
}  // namespace zemlak::platform
