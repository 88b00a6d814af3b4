#include "runtime/platform/terminal.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"

namespace zemlak::platform {
namespace {

// A terminal session on a pseudo-terminal (TERM xterm-256color), with the bytes it
// sends collected after each present.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    DisplayResetForTest();
    ASSERT_TRUE(TerminalOpenPseudoForTest());
    DisplayPresent();
    initial_ = TerminalDrainPseudoForTest();
  }
  void TearDown() override { DisplayResetForTest(); }

  static void Put(int row, int column, uint8_t character, uint8_t attribute) {
    DisplayCells()[row * kDisplayColumns + column] = Cell{Cp437ToUnicode(character), attribute};
  }
  static std::string Present() {
    DisplayPresent();
    return TerminalDrainPseudoForTest();
  }

  std::string initial_;
};

TEST_F(PseudoTerminal, SendsNothingWhenNothingChanged) {
  EXPECT_TRUE(TerminalActive());
  EXPECT_GE(TerminalInputFd(), 0);
  EXPECT_FALSE(initial_.empty());
  EXPECT_EQ("", Present());
  EXPECT_EQ("", Present());
}

TEST_F(PseudoTerminal, SendsOnlyTheChangedCell) {
  Put(10, 40, 0x84, 0x07);
  const std::string sent = Present();
  EXPECT_NE(std::string::npos, sent.find(Cp437ToUtf8("\x84")));
  EXPECT_LT(sent.size(), 64u) << sent;  // a full screen takes thousands
  EXPECT_EQ("", Present());
}

TEST_F(PseudoTerminal, FullRepaintAfterResizeSendsEveryCellAgain) {
  for (int c = 0; c < kDisplayColumns; ++c) Put(3, c, 0xC4, 0x07);
  EXPECT_NE("", Present());
  TerminalRepaint();
  const std::string repainted = TerminalDrainPseudoForTest();
  std::string line;
  for (int c = 0; c < kDisplayColumns; ++c) line += Cp437ToUtf8("\xC4");
  EXPECT_NE(std::string::npos, repainted.find(line));
}

struct RenditionCase {
  uint8_t attribute;
  std::string_view code;  // SGR parameter sent when a cell of that attribute is drawn
};

// A sequence of the form ESC [ ... m holding the parameter `code`.
bool HasRendition(const std::string& sent, std::string_view code) {
  return std::regex_search(sent, std::regex("\x1b\\[([0-9]+;)*" + std::string(code) + "m"));
}

// xterm-256color: colours 0-7 as 3x/4x, bright foregrounds 8-15 as 9x; PC colour bits
// are blue 1, green 2, red 4, the terminal's red 1, green 2, blue 4.
const RenditionCase kRenditions[] = {
    {0x1E, "93"},  // yellow (bright brown) foreground
    {0x1E, "44"},  // on blue
    {0x4F, "97"},  // bright white
    {0x4F, "41"},  // on red
    {0x70, "30"},  // black
    {0x70, "47"},  // on white
    {0x08, "90"},  // dark grey of shadows
    {0x83, "5"},   // blink
    {0x03, "36"},  // cyan
};

TEST_F(PseudoTerminal, AttributesBecomeColours) {
  for (const RenditionCase& c : kRenditions) {
    SCOPED_TRACE(static_cast<int>(c.attribute));
    Put(5, 5, 'X', 0x07);
    Present();
    Put(5, 5, 'X', c.attribute);
    const std::string sent = Present();
    EXPECT_TRUE(HasRendition(sent, c.code)) << sent;
  }
}

TEST_F(PseudoTerminal, CursorFollowsPositionAndVisibility) {
  DisplaySetCursor(4, 9);
  DisplaySetCursorShape(kStartupCursorStart, kStartupCursorEnd);
  EXPECT_NE(std::string::npos, initial_.find("\x1b[3 q")) << initial_;  // underline style
  const std::string shown = Present();
  EXPECT_NE(std::string::npos, shown.find("\x1b[5;10H")) << shown;
  DisplaySetCursorShape(0x20, 0);
  EXPECT_NE(std::string::npos, Present().find("\x1b[?25l"));
  DisplaySetCursorShape(0, 7);
  const std::string block = Present();
  EXPECT_NE(std::string::npos, block.find("\x1b[?25h")) << block;
  EXPECT_NE(std::string::npos, block.find("\x1b[1 q")) << block;
}

TEST_F(PseudoTerminal, SessionIsRawWithoutEchoSignalsOrFlowControl) {
  termios modes{};
  ASSERT_EQ(0, tcgetattr(TerminalInputFd(), &modes));
  EXPECT_EQ(0u, modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));  // Ctrl-C, Ctrl-Z are keys
  EXPECT_EQ(0u, modes.c_iflag & (IXON | ICRNL));                  // Ctrl-S, Ctrl-Q too; no CR map
}

struct CursorStyleCase {
  const char* type;
  std::string_view underline, block;  // sent for the start-up shape, for a block shape
};

const CursorStyleCase kCursorStyles[] = {
    {"xterm-256color", "\x1b[3 q", "\x1b[1 q"},
    {"linux", "\x1b[?2c", "\x1b[?6c"},
};

TEST(PseudoTerminalCursor, ShapesBecomeTheTerminalsCursorStyles) {
  for (const CursorStyleCase& c : kCursorStyles) {
    SCOPED_TRACE(c.type);
    DisplayResetForTest();
    ASSERT_TRUE(TerminalOpenPseudoForTest(c.type));
    DisplayPresent();
    EXPECT_NE(std::string::npos, TerminalDrainPseudoForTest().find(c.underline));
    DisplaySetCursorShape(0, 7);
    DisplayPresent();
    EXPECT_NE(std::string::npos, TerminalDrainPseudoForTest().find(c.block));
    DisplayPresent();
    EXPECT_EQ("", TerminalDrainPseudoForTest());  // no repeat while the shape stays
  }
  DisplayResetForTest();
  ASSERT_TRUE(TerminalOpenPseudoForTest("vt100"));  // no cursor styles at all
  DisplayPresent();
  const std::string sent = TerminalDrainPseudoForTest();
  EXPECT_EQ(std::string::npos, sent.find(" q"));
  DisplayResetForTest();
}

struct CursorResetCase {
  const char* type;
  bool show_cursor;        // the session shows (and so styles) the cursor
  std::string_view reset;  // sent at the end; empty: no style sequence at all
};

// The end gives the user back the terminal's own cursor style (xterm's `Se` would be
// the steady block "\x1b[2 q"), and only after the session set a style.
const CursorResetCase kCursorResets[] = {
    {"xterm-256color", true, "\x1b[0 q"},
    {"tmux-256color", true, "\x1b[0 q"},
    {"linux", true, "\x1b[?0c"},
    {"xterm-256color", false, ""},
    {"vt100", true, ""},
};

TEST(PseudoTerminalCursor, EndPutsTheUsersCursorStyleBack) {
  for (const CursorResetCase& c : kCursorResets) {
    SCOPED_TRACE(std::string(c.type) + (c.show_cursor ? " shown" : " hidden"));
    DisplayResetForTest();
    if (!c.show_cursor) DisplaySetCursorShape(0x20, 0);
    ASSERT_TRUE(TerminalOpenPseudoForTest(c.type));
    DisplayPresent();
    if (c.show_cursor) DisplaySetCursorShape(0, 7);
    DisplayPresent();
    TerminalDrainPseudoForTest();
    const std::string sent = TerminalClosePseudoForTest();
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(std::string::npos, sent.find("\x1b[2 q")) << sent;
    if (c.reset.empty()) {
      EXPECT_EQ(std::string::npos, sent.find(" q")) << sent;
      EXPECT_EQ(std::string::npos, sent.find("\x1b[?0c")) << sent;
    } else {
      EXPECT_NE(std::string::npos, sent.find(c.reset)) << sent;
    }
    EXPECT_FALSE(TerminalActive());
  }
  DisplayResetForTest();
}

TEST_F(PseudoTerminal, WaitReturnsWhenNoInputArrives) {
  EXPECT_FALSE(TerminalWaitInput(0));
}

TEST_F(PseudoTerminal, SmallerTerminalShowsTheTopLeftPart) {
  Put(5, 5, 0x84, 0x07);
  Put(20, 5, 0x94, 0x07);
  Put(5, 60, 0x81, 0x07);
  DisplaySetCursor(20, 60);
  TerminalResizePseudoForTest(10, 40);
  TerminalRepaint();
  const std::string sent = TerminalDrainPseudoForTest();
  EXPECT_NE(std::string::npos, sent.find(Cp437ToUtf8("\x84")));
  EXPECT_EQ(std::string::npos, sent.find(Cp437ToUtf8("\x94")));  // row 20 lies outside
  EXPECT_EQ(std::string::npos, sent.find(Cp437ToUtf8("\x81")));  // column 60 too
  EXPECT_NE(std::string::npos, sent.find("\x1b[?25l"));  // the cursor is off the terminal
  TerminalResizePseudoForTest(kDisplayRows, kDisplayColumns);
  TerminalRepaint();
  const std::string grown = TerminalDrainPseudoForTest();
  EXPECT_NE(std::string::npos, grown.find(Cp437ToUtf8("\x94")));
  EXPECT_NE(std::string::npos, grown.find(Cp437ToUtf8("\x81")));
}

// Follows the rendition of the characters a session sends (SGR 0, 1, 4, 5, 7, 30-37,
// 39, 40-47, 49, 90-97 and 38;5 / 48;5); colour -1 is the terminal's default.
struct Painted {
  char character;
  int foreground;
  int background;
  std::set<int> modes;  // 1 bold, 4 underline, 5 blink, 7 reverse
};
std::vector<Painted> PaintedCharacters(const std::string& sent) {
  std::vector<Painted> out;
  int fg = -1;
  int bg = -1;
  std::set<int> modes;
  const std::regex token("\x1b\\[([0-9;]*)m|\x1b\\[[0-9;?]* ?[A-Za-z@]|\x1b[()][A-Z0-9]|\x1b[=>]|[\\s\\S]");
  for (auto it = std::sregex_iterator(sent.begin(), sent.end(), token);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].matched) {
      std::vector<int> p;
      std::string params = m[1].str();
      std::size_t start = 0;
      while (start <= params.size()) {
        const std::size_t end = std::min(params.find(';', start), params.size());
        p.push_back(end > start ? std::stoi(params.substr(start, end - start)) : 0);
        start = end + 1;
      }
      for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == 0) {
          fg = bg = -1;
          modes.clear();
        } else if (p[i] == 1 || p[i] == 4 || p[i] == 5 || p[i] == 7) {
          modes.insert(p[i]);
        } else if (p[i] >= 30 && p[i] <= 37) {
          fg = p[i] - 30;
        } else if (p[i] == 39) {
          fg = -1;
        } else if (p[i] >= 40 && p[i] <= 47) {
          bg = p[i] - 40;
        } else if (p[i] == 49) {
          bg = -1;
        } else if (p[i] >= 90 && p[i] <= 97) {
          fg = p[i] - 90 + 8;
        } else if ((p[i] == 38 || p[i] == 48) && i + 2 < p.size() && p[i + 1] == 5) {
          (p[i] == 38 ? fg : bg) = p[i + 2];
          i += 2;
        }
      }
    } else if (m.length() == 1 && sent[m.position()] > ' ') {  // printed, not a control
      out.push_back({sent[m.position()], fg, bg, modes});
    }
  }
  return out;
}

// Every foreground on every background reaches the terminal as its own colours,
// with the colour bits reordered (PC blue 1 / red 4 are the terminal's 4 / 1) and
// bright foregrounds as colours 8-15; on eight colours the 64 pairs suffice.
TEST(PseudoTerminalColours, EveryCombinationGetsItsColours) {
  for (const char* type : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(type);
    DisplayResetForTest();
    ASSERT_TRUE(TerminalOpenPseudoForTest(type));
    DisplayPresent();
    const std::string opening = TerminalDrainPseudoForTest();
    const bool bright = std::string_view(type) == "xterm-256color";
    const int foregrounds = bright ? 16 : 8;
    for (int fg = 0; fg < foregrounds; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const int i = fg * 8 + bg;
        DisplayCells()[(i / 64) * kDisplayColumns + i % 64] =
            Cell{static_cast<uint8_t>('0' + i % 64), static_cast<uint8_t>(bg << 4 | fg)};
      }
    }
    DisplayPresent();
    const std::vector<Painted> painted =
        PaintedCharacters(opening + TerminalDrainPseudoForTest());
    const auto terminal = [](int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); };
    ASSERT_EQ(static_cast<std::size_t>(foregrounds * 8), painted.size());
    for (std::size_t k = 0; k < painted.size(); ++k) {
      const int i = static_cast<int>(k);
      const int fg = i / 8;
      const int bg = i % 8;
      SCOPED_TRACE(testing::Message() << "fg " << fg << " bg " << bg);
      EXPECT_EQ('0' + i % 64, painted[k].character);
      EXPECT_EQ(terminal(fg & 7) + (fg & 8), painted[k].foreground);
      EXPECT_EQ(terminal(bg), painted[k].background);
    }
  }
  DisplayResetForTest();
}

// Terminals with fewer colours: bright as bold on eight colours; without colours,
// attributes become reverse, bold, underline or blink.
struct FewColoursCase {
  const char* type;
  bool color;
  uint8_t attribute;
  int code;  // SGR parameter in effect where the cell is drawn
};

const FewColoursCase kFewColours[] = {
    {"xterm", true, 0x0F, 1},   // bright white: white in bold
    {"xterm", true, 0x0F, 37},
    {"xterm", true, 0x1E, 33},  // yellow: brown in bold
    {"xterm", true, 0x1E, 44},
    {"vt100", false, 0x70, 7},  // black on white: reverse
    {"vt100", false, 0x0F, 1},  // bright: bold
    {"vt100", false, 0x01, 4},  // blue on black: underline
    {"vt100", false, 0x87, 5},  // blink
};

TEST(PseudoTerminalFewColours, AttributesFallBackToRenditions) {
  for (const FewColoursCase& c : kFewColours) {
    SCOPED_TRACE(testing::Message() << c.type << " " << static_cast<int>(c.attribute));
    DisplayResetForTest();
    ASSERT_TRUE(TerminalOpenPseudoForTest(c.type));
    EXPECT_EQ(c.color, DisplayHasColor());
    DisplayPresent();
    const std::string opening = TerminalDrainPseudoForTest();
    DisplayCells()[7 * kDisplayColumns + 7] = Cell{'X', c.attribute};
    DisplayPresent();
    const std::string sent = opening + TerminalDrainPseudoForTest();
    const std::vector<Painted> painted = PaintedCharacters(sent);
    ASSERT_EQ(1u, painted.size()) << sent;
    if (c.code >= 30 && c.code <= 37) {
      EXPECT_EQ(c.code - 30, painted[0].foreground) << sent;
    } else if (c.code >= 40 && c.code <= 47) {
      EXPECT_EQ(c.code - 40, painted[0].background) << sent;
    } else {
      EXPECT_TRUE(painted[0].modes.contains(c.code)) << sent;
    }
  }
  DisplayResetForTest();
}

}  // namespace
}  // namespace zemlak::platform
