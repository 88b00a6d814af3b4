#include "runtime/platform/terminal_frame.h"

#include <gtest/gtest.h>

#include <ncurses.h>
#include <fcntl.h>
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

namespace zemlak::platform {
namespace {

// A small terminal: the control sequences the sessions of the terminal types below
// send, automatic margins (with the wrap deferred at the margin where `xenl`), erasing
// with the current background where `bce`, insert mode and character insertion.
class Emulator {
 public:
  struct Glyph {
    char32_t ch = ' ';
    int fg = -1;
    int bg = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
  };

  Emulator(int rows, int columns, bool xenl, bool bce) : xenl_(xenl), bce_(bce) {
    Resize(rows, columns);
  }

  // Keeps the top-left part, as terminals do.
  void Resize(int rows, int columns) {
    std::vector<std::vector<Glyph>> grown(rows, std::vector<Glyph>(columns));
    for (int r = 0; r < std::min<int>(rows, cells_.size()); ++r) {
      for (int c = 0; c < std::min<int>(columns, cells_[r].size()); ++c) grown[r][c] = cells_[r][c];
    }
    cells_ = std::move(grown);
    rows_ = rows;
    columns_ = columns;
    row_ = std::min(row_, rows - 1);
    column_ = std::min(column_, columns - 1);
    pending_ = false;
  }

  void Feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        i = Escape(bytes, i + 1);
      } else if (b == '\r') {
        column_ = 0;
        pending_ = false;
        ++i;
      } else if (b == '\n') {
        LineFeed();
        ++i;
      } else if (b < 0x20) {
        ++i;  // shifts, bell, padding
      } else {
        const std::size_t length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        char32_t ch = length == 1 ? b : b & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) ch = ch << 6 | (bytes[i + k] & 0x3F);
        Print(ch);
        i += length;
      }
    }
  }

  const Glyph& At(int row, int column) const { return cells_[row][column]; }
  int Row() const { return row_; }
  int Column() const { return column_; }
  bool CursorVisible() const { return cursor_visible_; }
  int Scrolled() const { return scrolled_; }

 private:
  Glyph Erased() const {
    Glyph g;
    if (bce_) g.bg = pen_.bg;
    return g;
  }

  void LineFeed() {
    pending_ = false;
    if (row_ + 1 < rows_) {
      ++row_;
      return;
    }
    ++scrolled_;
    cells_.erase(cells_.begin());
    cells_.emplace_back(columns_, Erased());
  }

  void Print(char32_t ch) {
    if (pending_) {
      column_ = 0;
      LineFeed();
    }
    std::vector<Glyph>& line = cells_[row_];
    if (insert_) {
      line.insert(line.begin() + column_, Glyph{});
      line.pop_back();
    }
    Glyph g = pen_;
    g.ch = ch;
    line[column_] = g;
    if (column_ + 1 < columns_) {
      ++column_;
    } else if (margins_ && xenl_) {
      pending_ = true;
    } else if (margins_) {
      column_ = 0;
      LineFeed();
    }
  }

  void Sgr(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) pen_ = Glyph{};
      else if (v == 1) pen_.bold = true;
      else if (v == 4) pen_.underline = true;
      else if (v == 5) pen_.blink = true;
      else if (v == 7) pen_.reverse = true;
      else if (v >= 30 && v <= 37) pen_.fg = v - 30;
      else if (v >= 40 && v <= 47) pen_.bg = v - 40;
      else if (v >= 90 && v <= 97) pen_.fg = v - 90 + 8;
      else if (v == 39) pen_.fg = -1;
      else if (v == 49) pen_.bg = -1;
      else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
        (v == 38 ? pen_.fg : pen_.bg) = p[i + 2];
        i += 2;
      }
    }
  }

  // The sequence after an ESC at `i`; returns the index behind it.
  std::size_t Escape(std::string_view bytes, std::size_t i) {
    if (i >= bytes.size()) return i;
    if (bytes[i] == '(' || bytes[i] == ')') return i + 2;
    if (bytes[i] != '[') return i + 1;
    ++i;
    const bool private_mode = i < bytes.size() && bytes[i] == '?';
    if (private_mode) ++i;
    std::vector<int> p{0};
    bool given = false;
    for (; i < bytes.size(); ++i) {
      const char ch = bytes[i];
      if (ch >= '0' && ch <= '9') {
        p.back() = p.back() * 10 + (ch - '0');
        given = true;
      } else if (ch == ';') {
        p.push_back(0);
      } else if (ch != ' ') {
        break;
      }
    }
    const char final = bytes[i];
    const int n = given ? std::max(p[0], 1) : 1;
    switch (final) {
      case 'H':
        row_ = std::min((p[0] > 0 ? p[0] : 1) - 1, rows_ - 1);
        column_ = std::min((p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1, columns_ - 1);
        pending_ = false;
        break;
      case 'C':
        column_ = std::min(column_ + n, columns_ - 1);
        pending_ = false;
        break;
      case 'J':
        for (int r = p[0] == 2 ? 0 : row_; r < rows_; ++r) {
          for (int c = (p[0] == 2 || r > row_) ? 0 : column_; c < columns_; ++c) {
            cells_[r][c] = Erased();
          }
        }
        break;
      case 'K':
        for (int c = column_; c < columns_; ++c) cells_[row_][c] = Erased();
        break;
      case 'X':
        for (int c = column_; c < std::min(column_ + n, columns_); ++c) cells_[row_][c] = Erased();
        break;
      case '@':
        for (int k = 0; k < n; ++k) {
          cells_[row_].insert(cells_[row_].begin() + column_, Erased());
          cells_[row_].pop_back();
        }
        break;
      case 'm':
        Sgr(p);
        break;
      case 'h':
      case 'l':
        if (private_mode && p[0] == 25) cursor_visible_ = final == 'h';
        if (private_mode && p[0] == 7) margins_ = final == 'h';
        if (!private_mode && p[0] == 4) insert_ = final == 'h';
        break;
      default:
        break;  // scrolling region, window titles, cursor styles
    }
    return i + 1;
  }

  bool xenl_;
  bool bce_;
  int rows_ = 0;
  int columns_ = 0;
  std::vector<std::vector<Glyph>> cells_;
  Glyph pen_;
  int row_ = 0;
  int column_ = 0;
  bool pending_ = false;
  bool margins_ = true;
  bool insert_ = false;
  bool cursor_visible_ = true;
  int scrolled_ = 0;
};

// How a cell of attribute `attribute` must look: colours (curses numbers, bright as
// 8-15 or bold) or, without colours, reverse, underline and bold; blink either way.
Emulator::Glyph Expected(Cell cell, const ColorMode& mode) {
  const auto curses = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
  const int fg = cell.attribute & 7;
  const int bg = (cell.attribute >> 4) & 7;
  const bool bright = (cell.attribute & 8) != 0;
  Emulator::Glyph g;
  g.ch = Cp437ToUnicode(cell.character);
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
  int wrong = 0;
  for (int r = 0; r < rows; ++r) {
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
  const bool on_terminal = DisplayCursorRow() < std::min<int>(rows, kDisplayRows) &&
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
    return Cell{ch, static_cast<uint8_t>(pick(256))};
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
    frame.Draw(cells, cursor, kDisplayRows, kDisplayColumns, out);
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
    frame.Draw(cells, cursor, kDisplayRows, kDisplayColumns, out);
    EXPECT_EQ(std::string::npos, out.find('Z'));  // never sent again, shown or not
  }
  DisplayResetForTest();
}

TEST(TerminalSessionWrites, EachPresentIsOneWrite) {
  DisplayResetForTest();
  ASSERT_TRUE(TerminalOpenPseudoForTest());
  const int opened = TerminalWritesForTest();
  std::mt19937 random(7);
  for (Cell& cell : DisplayCells()) cell = Cell{static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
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
    cell = Cell{static_cast<uint8_t>('A' + random() % 26), static_cast<uint8_t>(random())};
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
