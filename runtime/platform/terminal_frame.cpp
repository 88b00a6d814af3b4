#include "runtime/platform/terminal_frame.h"

#include <ncurses.h>
#include <term.h>
#include <wchar.h>
// term.h names capabilities as macros; this one would hide DisplaySize::columns.
#undef columns

#include <algorithm>
#include <climits>
#include <cstdlib>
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

uint64_t KeyOf(Cell cell) { return cell.character | uint64_t{cell.attribute} << 32; }

char32_t CharacterOf(uint64_t key) { return static_cast<char32_t>(key & 0xFFFFFFFF); }
uint8_t AttributeOf(uint64_t key) { return static_cast<uint8_t>(key >> 32); }

// The notice's colours: black on white (reverse without colours).
constexpr uint8_t kNoticeAttribute = 0x70;

// The VT100 line-drawing character that draws `ch` (double lines drawn single), or 0.
char LineDrawingOf(char32_t ch) {
  switch (ch) {
    case U'\u2500': case U'\u2550': return 'q';  // ─ ═
    case U'\u2502': case U'\u2551': return 'x';  // │ ║
    case U'\u250C': case U'\u2554': case U'\u2552': case U'\u2553': return 'l';  // ┌ ╔
    case U'\u2510': case U'\u2557': case U'\u2555': case U'\u2556': return 'k';  // ┐ ╗
    case U'\u2514': case U'\u255A': case U'\u2558': case U'\u2559': return 'm';  // └ ╚
    case U'\u2518': case U'\u255D': case U'\u255B': case U'\u255C': return 'j';  // ┘ ╝
    case U'\u251C': case U'\u2560': case U'\u255E': case U'\u255F': return 't';  // ├ ╠
    case U'\u2524': case U'\u2563': case U'\u2561': case U'\u2562': return 'u';  // ┤ ╣
    case U'\u252C': case U'\u2566': case U'\u2564': case U'\u2565': return 'w';  // ┬ ╦
    case U'\u2534': case U'\u2569': case U'\u2567': case U'\u2568': return 'v';  // ┴ ╩
    case U'\u253C': case U'\u256C': case U'\u256A': case U'\u256B': return 'n';  // ┼ ╬
    case U'\u2588': return '0';                                                 // █
    case U'\u2591': return 'h';                                                 // ░
    case U'\u2592': case U'\u2593': return 'a';                                // ▒ ▓
    case U'\u2666': return '`';                                                 // ♦
    case U'\u00B0': return 'f';                                                 // °
    case U'\u00B1': return 'g';                                                 // ±
    case U'\u00B7': case U'\u2219': return '~';                                // · ∙
    case U'\u2191': case U'\u25B2': return '-';                                // ↑ ▲
    case U'\u2193': case U'\u25BC': return '.';                                // ↓ ▼
    case U'\u2190': case U'\u25C4': return ',';                                // ← ◄
    case U'\u2192': case U'\u25BA': return '+';                                // → ►
    case U'\u2264': return 'y';                                                 // ≤
    case U'\u2265': return 'z';                                                 // ≥
    case U'\u03C0': return '{';                                                 // π
    case U'\u00A3': return '}';                                                 // £
    default: return 0;
  }
}

// Whether the terminal shows `ch` in exactly one cell, as the locale's tables say;
// without such tables (a locale of single bytes) every printable character counts.
bool OneCell(char32_t ch) {
  if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0)) return false;
  if (MB_CUR_MAX == 1) return true;
  return ::wcwidth(static_cast<wchar_t>(ch)) == 1;
}

}  // namespace

TerminalGlyphs::TerminalGlyphs(bool utf8, std::string_view acsc) : utf8_(utf8) {
  for (std::size_t i = 0; i + 1 < acsc.size(); i += 2) {
    const auto vt100 = static_cast<unsigned char>(acsc[i]);
    if (vt100 < acs_.size()) acs_[vt100] = acsc[i + 1];
  }
}

std::optional<TerminalGlyphs::Glyph> TerminalGlyphs::Find(char32_t ch) const {
  if (utf8_) {
    if (!OneCell(ch)) return std::nullopt;
    Glyph g;
    AppendUtf8(g.bytes, ch);
    return g;
  }
  std::mbstate_t shift{};
  char bytes[MB_LEN_MAX];
  const std::size_t n = ::wcrtomb(bytes, static_cast<wchar_t>(ch), &shift);
  if (n != static_cast<std::size_t>(-1) && OneCell(ch)) return Glyph{std::string(bytes, n)};
  const char vt100 = LineDrawingOf(ch);
  const char drawn = vt100 != 0 ? acs_[static_cast<unsigned char>(vt100)] : 0;
  if (drawn != 0) return Glyph{std::string(1, drawn), true};
  return std::nullopt;
}

const TerminalGlyphs::Glyph& TerminalGlyphs::Of(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) {
    ascii_.bytes.assign(1, static_cast<char>(ch));
    return ascii_;
  }
  if (const auto it = cache_.find(ch); it != cache_.end()) return it->second;
  std::optional<Glyph> found = Find(ch);
  if (!found) found = Find(kPlaceholder);
  if (!found) found = Glyph{"?"};
  return cache_.emplace(ch, std::move(*found)).first->second;
}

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
  caps.smacs = TerminalStringCapability("smacs");
  caps.rmacs = TerminalStringCapability("rmacs");
  caps.acsc = TerminalStringCapability("acsc");
  caps.am = FlagCapability("am");
  caps.xenl = FlagCapability("xenl");
  caps.bce = FlagCapability("bce");
  return caps;
}

TerminalFrame::TerminalFrame(TerminalCapabilities caps, ColorMode colors, bool utf8)
    : caps_(std::move(caps)),
      colors_(colors),
      glyphs_(utf8, caps_.smacs.empty() || caps_.rmacs.empty() ? "" : caps_.acsc) {}

void TerminalFrame::SetSmallNotice(std::string_view utf8) {
  notice_.clear();
  for (std::size_t pos = 0; pos < utf8.size();) notice_ += NextUtf8Character(utf8, pos);
  height_ = width_ = 0;
}

void TerminalFrame::Invalidate() {
  height_ = width_ = 0;
  pen_known_ = false;
  // Another program may have left the line-drawing set on.
  line_drawing_ = !glyphs_.utf8();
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
    if (line_drawing_) Put(out, caps_.rmacs);
    line_drawing_ = false;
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
  if (line_drawing_) Put(out, caps_.rmacs);
  line_drawing_ = false;
  Put(out, caps_.sgr0);
  pen_known_ = false;
}

void TerminalFrame::PutGlyph(char32_t ch, std::string& out) {
  const TerminalGlyphs::Glyph& glyph = glyphs_.Of(ch);
  if (glyph.line_drawing != line_drawing_) {
    Put(out, glyph.line_drawing ? caps_.smacs : caps_.rmacs);
    line_drawing_ = glyph.line_drawing;
  }
  out += glyph.bytes;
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
bool TerminalFrame::GapIsCheaper(int row, int column, const std::vector<Key>& wanted,
                                 std::size_t move_cost) {
  if (cursor_row_ != row || cursor_column_ < 0 || cursor_column_ >= column || !pen_known_) {
    return false;
  }
  if (static_cast<std::size_t>(column - cursor_column_) > kLongestGap) return false;
  std::size_t cost = 0;
  for (int c = cursor_column_; c < column; ++c) {
    const Key key = wanted[static_cast<std::size_t>(row) * width_ + c];
    if (!(PenOf(AttributeOf(key)) == pen_)) return false;
    const TerminalGlyphs::Glyph& glyph = glyphs_.Of(CharacterOf(key));
    if (glyph.line_drawing != line_drawing_) return false;
    cost += glyph.bytes.size();
  }
  return cost <= move_cost;
}

void TerminalFrame::PutCell(int row, int column, Key cell, std::string& out) {
  const std::size_t i = static_cast<std::size_t>(row) * width_ + column;
  if (row == height_ - 1 && column == width_ - 1 && caps_.am &&
      !caps_.xenl) {
    PutCorner(cell, column > 0 ? shown_[i - 1] : kUnknown, out);
    return;
  }
  MoveTo(row, column, out);
  SetPen(PenOf(AttributeOf(cell)), out);
  PutGlyph(CharacterOf(cell), out);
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
bool TerminalFrame::EraseRun(int row, int column, const std::vector<Key>& wanted,
                             std::string& out) {
  const std::size_t start = static_cast<std::size_t>(row) * width_ + column;
  const Key blank = wanted[start];
  const char32_t character = CharacterOf(blank);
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
void TerminalFrame::PutCorner(Key cell, Key before, std::string& out) {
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
    PutGlyph(CharacterOf(cell), out);
    Put(out, caps_.smam);
  } else if (insert && before != kUnknown) {
    MoveTo(row, column - 1, out);
    SetPen(PenOf(AttributeOf(cell)), out);
    PutGlyph(CharacterOf(cell), out);
    cursor_column_ = column;
    MoveTo(row, column - 1, out);
    SetPen(PenOf(AttributeOf(before)), out);
    Put(out, mode ? caps_.smir : insert_one);
    PutGlyph(CharacterOf(before), out);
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
    std::fill(shown_.begin(), shown_.end(), KeyOf(Cell{U' ', kBlankAttribute}));
  }
}

TerminalFrame::CursorShown TerminalFrame::Draw(std::span<const Cell> cells, DisplaySize size,
                                               const CursorState& cursor, int height,
                                               int width, std::string& out) {
  height = std::max(height, 0);
  width = std::max(width, 0);
  const bool small = height < kDisplayMinRows || width < kDisplayColumns;
  const int cell_rows = std::min<int>(small ? std::max(height - 1, 0) : height, size.rows);
  const int cell_columns = std::min<int>(width, size.columns);
  const bool on_terminal = cursor.row < cell_rows && cursor.column < cell_columns;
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
  std::vector<Key>& wanted = wanted_;
  wanted.resize(shown_.size());
  const Key blank = KeyOf(Cell{U' ', kBlankAttribute});
  // What terminal cell (r, c) is to show: the display's cell, the notice, or a blank.
  const auto want = [&](int r, int c) {
    if (small && r == height - 1) {
      const char32_t ch = static_cast<std::size_t>(c) < notice_.size() ? notice_[c] : U' ';
      return KeyOf(Cell{ch, kNoticeAttribute});
    }
    if (r < cell_rows && c < cell_columns) {
      return KeyOf(cells[static_cast<std::size_t>(r) * size.columns + c]);
    }
    return blank;
  };
  for (int r = 0; r < height; ++r) {
    // A row that shows what it should is passed over whole.
    const std::size_t row = static_cast<std::size_t>(r) * width;
    int c = 0;
    while (c < width && shown_[row + c] == want(r, c)) ++c;
    if (c == width) continue;
    for (int k = 0; k < width; ++k) wanted[row + k] = want(r, k);
    for (; c < width; ++c) {
      const std::size_t i = row + c;
      if (shown_[i] == wanted[i]) continue;
      if (GapIsCheaper(r, c, wanted, MoveBytes(r, c).size())) {
        for (int g = cursor_column_; g < c; ++g) PutCell(r, g, wanted[row + g], out);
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
