#include "runtime/platform/terminal_frame.h"

#include <ncurses.h>
#include <term.h>

#include <algorithm>
#include <utility>

#include "runtime/platform/cp437.h"

namespace zemlak::platform {
namespace {

constexpr uint16_t kHiddenLineBit = 0x20;  // a cursor start line with it hides the cursor
constexpr uint8_t kBlankAttribute = 0x07;
constexpr std::size_t kLongestGap = 12;  // a longer run of unchanged cells is never rewritten

bool FlagCapability(const char* name) { return tigetflag(name) > 0; }

// tputs hands the bytes of a capability, padding done as the terminal needs it, to a
// function without context: this is where they go.
std::string* sink = nullptr;

int PutByte(int byte) {
  sink->push_back(static_cast<char>(byte));
  return byte;
}

void Put(std::string& out, const std::string& capability) {
  if (capability.empty()) return;
  sink = &out;
  tputs(capability.c_str(), 1, PutByte);
  sink = nullptr;
}

std::string WithParameters(const std::string& capability, int p1, int p2 = 0) {
  if (capability.empty()) return "";
  const char* value = tiparm(capability.c_str(), p1, p2);
  return value != nullptr ? value : "";
}

// PC colour bits (1 blue, 2 green, 4 red) to curses colour numbers (1 red, 4 blue).
int CursesColor(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

uint32_t Key(Cell cell) { return cell.character | uint32_t{cell.attribute} << 8; }

uint8_t CharacterOf(uint32_t key) { return static_cast<uint8_t>(key & 0xFF); }
uint8_t AttributeOf(uint32_t key) { return static_cast<uint8_t>(key >> 8); }

std::size_t Utf8Length(char32_t ch) { return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3; }

}  // namespace

std::string TerminalStringCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return "";
  return value;
}

TerminalCapabilities TerminalCapabilitiesNow() {
  TerminalCapabilities caps;
  caps.cup = TerminalStringCapability("cup");
  caps.cuf = TerminalStringCapability("cuf");
  caps.home = TerminalStringCapability("home");
  caps.clear = TerminalStringCapability("clear");
  caps.el = TerminalStringCapability("el");
  caps.ech = TerminalStringCapability("ech");
  caps.sgr0 = TerminalStringCapability("sgr0");
  caps.bold = TerminalStringCapability("bold");
  caps.blink = TerminalStringCapability("blink");
  caps.rev = TerminalStringCapability("rev");
  caps.smul = TerminalStringCapability("smul");
  caps.setaf = TerminalStringCapability("setaf");
  caps.setab = TerminalStringCapability("setab");
  caps.setf = TerminalStringCapability("setf");
  caps.setb = TerminalStringCapability("setb");
  caps.civis = TerminalStringCapability("civis");
  caps.cnorm = TerminalStringCapability("cnorm");
  caps.rmam = TerminalStringCapability("rmam");
  caps.smam = TerminalStringCapability("smam");
  caps.ich1 = TerminalStringCapability("ich1");
  caps.ich = TerminalStringCapability("ich");
  caps.smir = TerminalStringCapability("smir");
  caps.rmir = TerminalStringCapability("rmir");
  caps.am = FlagCapability("am");
  caps.xenl = FlagCapability("xenl");
  caps.bce = FlagCapability("bce");
  return caps;
}

TerminalFrame::TerminalFrame(TerminalCapabilities caps, ColorMode colors)
    : caps_(std::move(caps)), colors_(colors) {}

void TerminalFrame::Invalidate() {
  height_ = width_ = 0;
  pen_known_ = false;
  cursor_row_ = cursor_column_ = -1;
  visibility_ = -1;
}

// Colours with bright as colours 8-15 (or bold) and blink as blink; without colours
// normal, reverse (dark on a light background), underline (blue on black) or bold.
TerminalFrame::Pen TerminalFrame::PenOf(uint8_t attribute) const {
  const int fg = attribute & 0x07;
  const int bg = (attribute >> 4) & 0x07;
  const bool bright = (attribute & 0x08) != 0;
  Pen pen;
  pen.blink = (attribute & 0x80) != 0;
  if (colors_.color) {
    pen.fg = CursesColor(fg) + (bright && colors_.bright ? 8 : 0);
    pen.bg = CursesColor(bg);
    pen.bold = bright && !colors_.bright;
    return pen;
  }
  pen.reverse = bg != 0 && fg == 0;
  pen.underline = fg == 1 && bg == 0;
  pen.bold = bright;
  return pen;
}

// Attributes are only added one by one; dropping one needs sgr0, which drops all.
void TerminalFrame::SetPen(const Pen& pen, std::string& out) {
  if (pen_known_ && pen == pen_) return;
  const bool drop = !pen_known_ || (pen_.bold && !pen.bold) || (pen_.blink && !pen.blink) ||
                    (pen_.reverse && !pen.reverse) || (pen_.underline && !pen.underline);
  if (drop) {
    Put(out, caps_.sgr0);
    pen_ = Pen{};
  }
  if (pen.bold && !pen_.bold) Put(out, caps_.bold);
  if (pen.blink && !pen_.blink) Put(out, caps_.blink);
  if (pen.reverse && !pen_.reverse) Put(out, caps_.rev);
  if (pen.underline && !pen_.underline) Put(out, caps_.smul);
  const bool ansi = !caps_.setaf.empty();
  if (pen.fg >= 0 && pen.fg != pen_.fg) {
    const int pc = CursesColor(pen.fg & 7) + (pen.fg & 8);
    Put(out, ansi ? WithParameters(caps_.setaf, pen.fg) : WithParameters(caps_.setf, pc));
  }
  if (pen.bg >= 0 && pen.bg != pen_.bg) {
    Put(out, ansi ? WithParameters(caps_.setab, pen.bg)
                  : WithParameters(caps_.setb, CursesColor(pen.bg)));
  }
  pen_ = pen;
  pen_known_ = true;
}

void TerminalFrame::ResetRendition(std::string& out) {
  Put(out, caps_.sgr0);
  pen_known_ = false;
}

// The shorter of cup and a move to the right on the same row; empty when the
// cursor stands there.
std::string TerminalFrame::MoveBytes(int row, int column) const {
  if (cursor_row_ == row && cursor_column_ == column) return "";
  std::string move = WithParameters(caps_.cup, row, column);
  if (row == 0 && column == 0 && !caps_.home.empty() && caps_.home.size() < move.size()) {
    move = caps_.home;
  }
  if (cursor_row_ == row && cursor_column_ >= 0 && cursor_column_ < column) {
    std::string right = WithParameters(caps_.cuf, column - cursor_column_);
    if (!right.empty() && right.size() < move.size()) move = std::move(right);
  }
  return move;
}

void TerminalFrame::MoveTo(int row, int column, std::string& out) {
  Put(out, MoveBytes(row, column));
  cursor_row_ = row;
  cursor_column_ = column;
}

// Whether writing the unchanged cells between the cursor and (row, column) again
// costs fewer bytes than moving there: they must all be drawn with the current pen.
bool TerminalFrame::GapIsCheaper(int row, int column, const std::vector<uint32_t>& wanted,
                                 std::size_t move_cost) const {
  if (cursor_row_ != row || cursor_column_ < 0 || cursor_column_ >= column || !pen_known_) {
    return false;
  }
  if (static_cast<std::size_t>(column - cursor_column_) > kLongestGap) return false;
  std::size_t cost = 0;
  for (int c = cursor_column_; c < column; ++c) {
    const uint32_t key = wanted[static_cast<std::size_t>(row) * width_ + c];
    if (!(PenOf(AttributeOf(key)) == pen_)) return false;
    cost += Utf8Length(Cp437ToUnicode(CharacterOf(key)));
  }
  return cost <= move_cost;
}

void TerminalFrame::PutCell(int row, int column, uint32_t cell, std::string& out) {
  const std::size_t i = static_cast<std::size_t>(row) * width_ + column;
  if (row == height_ - 1 && column == width_ - 1 && caps_.am &&
      !caps_.xenl) {
    PutCorner(cell, column > 0 ? shown_[i - 1] : kUnknown, out);
    return;
  }
  MoveTo(row, column, out);
  SetPen(PenOf(AttributeOf(cell)), out);
  AppendUtf8(out, Cp437ToUnicode(CharacterOf(cell)));
  shown_[i] = cell;
  if (column + 1 < width_) {
    ++cursor_column_;
  } else {
    cursor_row_ = cursor_column_ = -1;  // wrapped, or waiting at the margin
  }
}

// Blanks the run of equal blank cells that starts at (row, column) by erasing when
// that is shorter than writing them: to the end of the row (el), or n cells (ech)
// with a move past them. Erasing paints the current background only where the
// terminal erases that way, and never underlines or reverses; false when not used.
bool TerminalFrame::EraseRun(int row, int column, const std::vector<uint32_t>& wanted,
                             std::string& out) {
  const std::size_t start = static_cast<std::size_t>(row) * width_ + column;
  const uint32_t blank = wanted[start];
  const uint8_t character = CharacterOf(blank);
  if (character != ' ' && character != 0) return false;
  const Pen pen = PenOf(AttributeOf(blank));
  if (pen.reverse || pen.underline || (colors_.color && !caps_.bce)) return false;
  int n = 1;
  while (column + n < width_ && wanted[start + n] == blank) ++n;
  const bool to_end = column + n == width_ && !caps_.el.empty();
  std::string erase = to_end ? caps_.el : WithParameters(caps_.ech, n);
  if (erase.empty()) return false;
  const std::size_t after = to_end ? 0 : WithParameters(caps_.cuf, n).size();
  if (erase.size() + after >= static_cast<std::size_t>(n)) return false;
  MoveTo(row, column, out);
  SetPen(pen, out);
  Put(out, erase);
  std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(start), n, blank);
  return true;
}

// The bottom-right cell of a terminal that scrolls when it is written: with the
// margins turned off around it, else written one column to the left and pushed into
// place by inserting its left neighbour `before` there, else left as it is.
void TerminalFrame::PutCorner(uint32_t cell, uint32_t before, std::string& out) {
  const int row = height_ - 1;
  const int column = width_ - 1;
  const std::size_t i = static_cast<std::size_t>(row) * width_ + column;
  const bool margins = !caps_.rmam.empty() && !caps_.smam.empty();
  const bool mode = !caps_.smir.empty() && !caps_.rmir.empty();
  const std::string insert_one = !caps_.ich1.empty() ? caps_.ich1 : WithParameters(caps_.ich, 1);
  const bool insert = mode || !insert_one.empty();
  if (margins) {
    MoveTo(row, column, out);
    SetPen(PenOf(AttributeOf(cell)), out);
    Put(out, caps_.rmam);
    AppendUtf8(out, Cp437ToUnicode(CharacterOf(cell)));
    Put(out, caps_.smam);
  } else if (insert && before != kUnknown) {
    MoveTo(row, column - 1, out);
    SetPen(PenOf(AttributeOf(cell)), out);
    AppendUtf8(out, Cp437ToUnicode(CharacterOf(cell)));
    cursor_column_ = column;
    MoveTo(row, column - 1, out);
    SetPen(PenOf(AttributeOf(before)), out);
    Put(out, mode ? caps_.smir : insert_one);
    AppendUtf8(out, Cp437ToUnicode(CharacterOf(before)));
    if (mode) Put(out, caps_.rmir);
  } else {
    return;
  }
  shown_[i] = cell;
  cursor_row_ = cursor_column_ = -1;
}

// Clears in the blank cell's rendition; the cleared cells count as blank where the
// terminal fills them with that background (or there are no colours).
void TerminalFrame::Clear(std::string& out) {
  if (caps_.clear.empty()) return;
  SetPen(PenOf(kBlankAttribute), out);
  Put(out, caps_.clear);
  cursor_row_ = cursor_column_ = 0;
  if (caps_.bce || !colors_.color) {
    std::fill(shown_.begin(), shown_.end(), Key(Cell{' ', kBlankAttribute}));
  }
}

TerminalFrame::CursorShown TerminalFrame::Draw(std::span<const Cell> cells,
                                               const CursorState& cursor, int height,
                                               int width, std::string& out) {
  height = std::max(height, 0);
  width = std::max(width, 0);
  const bool on_terminal = cursor.row < std::min<int>(height, kDisplayRows) &&
                           cursor.column < std::min<int>(width, kDisplayColumns);
  const bool visible = (cursor.start_line & kHiddenLineBit) == 0 && on_terminal;
  CursorShown shown{visible, false};
  if (!visible && visibility_ != 0) {
    Put(out, caps_.civis);
    visibility_ = 0;
    shown.visibility_changed = true;
  }
  if (height != height_ || width != width_) {
    height_ = height;
    width_ = width;
    shown_.assign(static_cast<std::size_t>(height) * width, kUnknown);
    Clear(out);
  }
  std::vector<uint32_t>& wanted = wanted_;
  wanted.assign(shown_.size(), Key(Cell{' ', kBlankAttribute}));
  for (int r = 0; r < std::min<int>(height, kDisplayRows); ++r) {
    for (int c = 0; c < std::min<int>(width, kDisplayColumns); ++c) {
      wanted[static_cast<std::size_t>(r) * width + c] = Key(cells[r * kDisplayColumns + c]);
    }
  }
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const std::size_t i = static_cast<std::size_t>(r) * width + c;
      if (shown_[i] == wanted[i]) continue;
      if (GapIsCheaper(r, c, wanted, MoveBytes(r, c).size())) {
        for (int g = cursor_column_; g < c; ++g) {
          PutCell(r, g, wanted[static_cast<std::size_t>(r) * width + g], out);
        }
      }
      if (!EraseRun(r, c, wanted, out)) PutCell(r, c, wanted[i], out);
    }
  }
  // A terminal that cannot hide its cursor shows it where the display has it.
  if (visible || (on_terminal && caps_.civis.empty())) MoveTo(cursor.row, cursor.column, out);
  if (visible) {
    if (visibility_ != 1) {
      Put(out, caps_.cnorm);
      visibility_ = 1;
      shown.visibility_changed = true;
    }
  }
  return shown;
}

}  // namespace zemlak::platform
