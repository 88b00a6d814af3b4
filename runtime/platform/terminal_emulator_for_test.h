/*
 * Feed splits the bytes into control characters, escape sequences and UTF-8 text, and these change
 * one grid of cells, a cursor and a current pen. Escape interprets a sequence and passes colour
 * and attribute changes to Sgr; Print stamps the pen on each character and moves the cursor,
 * wrapping or scrolling through LineFeed. No parser state survives a call, so each Feed must
 * receive whole sequences and whole characters, while pen, cursor and modes carry over to the next
 * one.
 */
#pragma once
// Tests only: a small terminal emulator that the terminal tests feed with what a
// session sent, to compare the screen it ends with against the display's cells.
#include <algorithm>
#include <string_view>
#include <vector>

namespace zemlak::platform {

// A small terminal: the control sequences that sessions send to xterm, tmux, the Linux
// console, vt100 and ansi, automatic margins (with the wrap deferred at the margin where `xenl`), erasing
// with the current background where `bce`, insert mode and character insertion.
class Emulator {
 public:
  // A colour of -1 is the terminal's default, which differs from an explicit colour 0.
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
    // The margin may have moved, so a wrap still waiting at the old one is dropped.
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
        // The mask keeps the lead byte's payload bits: for E2 96 88 the length is 3, E2 & 0F gives
        // 2, and the two following bytes make it 0x96 and then 0x2588.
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
    // Only the background is taken from the pen; erased cells never carry its underline, reverse
    // or other attributes.
    if (bce_) g.bg = pen_.bg;
    return g;
  }

  // Keeps the column. On the bottom row the top row is dropped and a blank one added, so the
  // grid's height stays the same.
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
    // The deferred wrap happens only now, so a character in the bottom-right cell scrolls nothing
    // until another one follows.
    if (pending_) {
      column_ = 0;
      LineFeed();
    }
    std::vector<Glyph>& line = cells_[row_];
    if (insert_) {
      // Removing the last cell after the insertion keeps the row at its width.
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
        // Skips the 5 and the colour index, which would otherwise be read as attributes, the 5 as
        // blink.
        i += 2;
      }
    }
  }

  // The sequence after an ESC at `i`; returns the index behind it.
  std::size_t Escape(std::string_view bytes, std::size_t i) {
    if (i >= bytes.size()) return i;
    // A character set selection has one more byte, which must not be printed as text.
    if (bytes[i] == '(' || bytes[i] == ')') return i + 2;
    if (bytes[i] != '[') return i + 1;
    ++i;
    const bool private_mode = i < bytes.size() && bytes[i] == '?';
    if (private_mode) ++i;
    // Starting with one zero makes a bare `m` reset the pen and lets p[0] be read without a check.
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
    // A missing or zero count means 1.
    const int n = given ? std::max(p[0], 1) : 1;
    switch (final) {
      case 'H':
        // Positions are sent 1-based: `5;10H` puts the cursor at row 4, column 9, and positions
        // beyond the screen are clamped to its edge.
        row_ = std::min((p[0] > 0 ? p[0] : 1) - 1, rows_ - 1);
        column_ = std::min((p.size() > 1 && p[1] > 0 ? p[1] : 1) - 1, columns_ - 1);
        pending_ = false;
        break;
      case 'C':
        column_ = std::min(column_ + n, columns_ - 1);
        pending_ = false;
        break;
      case 'J':
        // With 2 the whole screen is erased, otherwise from the cursor on: the rest of its row,
        // then full rows below. The cursor stays.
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
  // Never reset, so a test can tell whether output scrolled the screen.
  int scrolled_ = 0;
};

}  // namespace zemlak::platform
