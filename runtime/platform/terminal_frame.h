#pragma once
// The bytes of one present. A TerminalFrame keeps what the terminal shows (its size,
// every cell, the rendition and cursor position last sent) and turns the display's
// cells and cursor into the escape sequences, from the session's terminfo entry, that
// change only what differs; it never writes: the session sends the bytes in one piece.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/platform/display.h"
#include "runtime/platform/terminal_session.h"

namespace zemlak::platform {

// The terminfo strings and flags the frame is drawn with; a string is empty when the
// terminal has none. Read from the current curses terminal by TerminalCapabilitiesNow.
struct TerminalCapabilities {
  std::string cup, cuf, home, clear, el, ech, sgr0, bold, blink, rev, smul;
  std::string setaf, setab;     // ANSI colour numbers (1 red, 4 blue)
  std::string setf, setb;       // PC colour numbers (1 blue, 4 red), when setaf is missing
  std::string civis, cnorm;
  std::string rmam, smam;       // automatic margins off and on
  std::string ich1, ich;        // insert one character, insert n characters
  std::string smir, rmir;       // insert mode on and off
  std::string smacs, rmacs, acsc;  // the line-drawing set on and off, and its characters
  bool am = false;    // auto margins: writing the last column moves to the next row...
  bool xenl = false;  // ...unless the terminal defers that move
  bool bce = false;   // clearing fills with the current background
};

// The terminfo string `name` of the current curses terminal, empty when it has none.
std::string TerminalStringCapability(const char* name);

// The current curses terminal's capabilities (call after newterm/set_term).
TerminalCapabilities TerminalCapabilitiesNow();

// How the session shows colours: none (renditions), eight, or sixteen foregrounds.
struct ColorMode {
  bool color = false;
  bool bright = false;  // colours 8-15 exist; else bright is bold
};

// The placeholder: what stands for a character the terminal cannot show.
inline constexpr char32_t kPlaceholder = U'\u2666';  // ♦

// The bytes that show a character on the terminal: UTF-8 in a UTF-8 locale, else the
// locale's own multibyte form, else (line and block graphics) the terminal's
// line-drawing set; the placeholder (or '?') stands for any character the locale has no
// form for or shows in other than one cell. Caches what it found; reads the locale of
// LC_CTYPE as it is when the first character is asked for.
class TerminalGlyphs {
 public:
  TerminalGlyphs(bool utf8, std::string_view acsc);
  struct Glyph {
    std::string bytes;
    bool line_drawing = false;  // sent between smacs and rmacs
  };
  const Glyph& Of(char32_t ch);
  bool utf8() const { return utf8_; }

 private:
  std::optional<Glyph> Find(char32_t ch) const;

  bool utf8_;
  std::array<char, 128> acs_{};  // the terminal's character for each VT100 one; 0: none
  std::unordered_map<char32_t, Glyph> cache_;
  Glyph ascii_;  // the last ASCII character asked for
};

class TerminalFrame {
 public:
  TerminalFrame(TerminalCapabilities caps, ColorMode colors, bool utf8 = true);

  // The notice shown on the last row of a terminal smaller than 80 x 24.
  void SetSmallNotice(std::string_view utf8);

  // Forgets what the terminal shows: the next Draw clears it and sends every cell,
  // the rendition, the cursor's place and its visibility.
  void Invalidate();

  // What a Draw did to the cursor.
  struct CursorShown {
    bool visible = false;
    bool visibility_changed = false;  // civis or cnorm was sent
  };

  // Appends to `out` what turns the terminal (rows x columns, as it is now) into
  // `cells` (`size` rows x columns) at its top left, blanks elsewhere, with the cursor
  // at `cursor`, shown when its shape is visible and it lies on the terminal. A
  // terminal smaller than 80 x 24 shows the notice on its last row instead. A size
  // other than the last one's clears and redraws everything.
  CursorShown Draw(std::span<const Cell> cells, DisplaySize size, const CursorState& cursor,
                   int rows, int columns, std::string& out);

  // Appends the normal rendition (sgr0) to `out` and forgets the current rendition.
  void ResetRendition(std::string& out);

 private:
  // A rendition: curses colour numbers (-1: the terminal's default) and attributes.
  struct Pen {
    int fg = -1;
    int bg = -1;
    bool bold = false, blink = false, reverse = false, underline = false;
    friend bool operator==(const Pen&, const Pen&) = default;
  };
  // A cell as the frame keeps it: character | attribute << 32, or kUnknown.
  using Key = uint64_t;
  static constexpr Key kUnknown = ~Key{0};  // a cell whose content is not known

  Pen PenOf(uint8_t attribute) const;
  void SetPen(const Pen& pen, std::string& out);
  void PutGlyph(char32_t ch, std::string& out);
  std::string MoveBytes(int row, int column) const;
  void MoveTo(int row, int column, std::string& out);
  void PutCell(int row, int column, Key cell, std::string& out);
  bool EraseRun(int row, int column, const std::vector<Key>& wanted, std::string& out);
  void PutCorner(Key cell, Key before, std::string& out);
  void Clear(std::string& out);
  bool GapIsCheaper(int row, int column, const std::vector<Key>& wanted,
                    std::size_t move_cost);

  TerminalCapabilities caps_;
  ColorMode colors_;
  TerminalGlyphs glyphs_;
  std::u32string notice_;
  int height_ = 0;
  int width_ = 0;
  std::vector<Key> shown_;   // height_ x width_
  std::vector<Key> wanted_;  // the same for what the present being drawn shows
  bool pen_known_ = false;
  bool line_drawing_ = false;  // smacs is in force
  Pen pen_;
  int cursor_row_ = -1;  // where the terminal's cursor stands; -1: not known
  int cursor_column_ = -1;
  int visibility_ = -1;  // 1 shown, 0 hidden, -1 not known
};

}  // namespace zemlak::platform
