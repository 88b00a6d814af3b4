/*
 * Runs whole menus from scripted keys and clicks and checks the returned number, the cells on the
 * screen and the settings left behind. Keys are queued before MenuTo is called, since it does not
 * return until a prompt is chosen or escaped. To look at the screen in the middle of a menu, the
 * tests queue F9, whose hot key handler Capture runs inside the menu's key read and stores what it
 * sees in globals that SetUp resets.
 */
#include "runtime/input/menu.h"

#include <string>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/input_test_support.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/screen/color.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

using testing::CellAt;
using testing::Click;
using testing::InputTest;
using testing::Pause;
using testing::TextAt;
using testing::Type;
using testing::TypeText;

constexpr uint8_t kStandard = 0x17;  // W/B
constexpr uint8_t kEnhanced = 0x4F;  // W+/R
constexpr uint8_t kAccent = 0x1E;    // GR+/B

// Screen rows 2..6 at the moments the capture key (F9) was pressed.
std::vector<std::string> g_captured;
std::vector<bool> g_cursor_on;
int32_t g_inner_result = -1;
int16_t g_exit_code = 0;

// Column 3 lies inside the prompts of FivePrompts but behind their hot letter in column 2, so the
// attribute read there is standard or enhanced, not the accent.
int16_t Capture() {
  std::string attrs;
  for (int row = 2; row <= 6; ++row) attrs += static_cast<char>(CellAt(row, 3).attribute);
  g_captured.push_back(attrs);
  g_cursor_on.push_back(WinCurrent()->cursor_on);
  return 0;
}

// Drawn at rows 10 and 11, clear of rows 2 to 6, so Capture can still check the outer menu
// afterwards.
int16_t InnerMenu() {
  MenuPrompt(10, 40, "#Ja", "");
  MenuPrompt(11, 40, "#Nein", "");
  g_inner_result = MenuTo(2);
  return 0;
}

void RecordExitCode(int16_t code) { g_exit_code = code; }

class MenuTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    ScrSetColor("W/B, W+/R, GR+/B");
    g_captured.clear();
    g_cursor_on.clear();
    g_inner_result = -1;
    g_exit_code = 0;
    MenuSetExitCodeHook(RecordExitCode);
    // -8 is the KeyCode of F9; the scripts type the same key as raw kKeyF1 + 8.
    KbdSetKey(-8, Capture);
  }
  void TearDown() override {
    MenuSetExitCodeHook(nullptr);
    InputTest::TearDown();
  }
  static void FivePrompts() {
    // The last literal is split because a hex escape takes in every hex digit that follows, and
    // the 'c' after \x81 would be one.
    const char* texts[] = {"#Erster Satz ", "#Letzter Satz", "#Satz Nr.:   ", "#Finde ...   ",
                           "#Zur\x81"
                           "ck      "};
    for (int i = 0; i < 5; ++i) MenuPrompt(2 + i, 2, texts[i], "");
  }
  // The attribute column of rows 2..6 with prompt `selected` (1-based) highlighted.
  static std::string Highlight(int selected) {
    std::string attrs(5, static_cast<char>(kStandard));
    attrs[selected - 1] = static_cast<char>(kEnhanced);
    return attrs;
  }
};

TEST_F(MenuTest, FivePromptsMoveAndChooseByHotLetter) {
  FivePrompts();
  EXPECT_EQ(TextAt(2, 2, 12), "Erster Satz ");
  EXPECT_EQ(CellAt(2, 2).attribute, kAccent);  // hot letter before MENU TO
  // Up from the first prompt wraps to the fifth. The search for 'z' then starts from that very
  // prompt, which is the last one it tries.
  Type({kKeyF1 + 8, kKeyUp, kKeyF1 + 8, 'z'});
  EXPECT_EQ(MenuTo(1), 5);
  ASSERT_EQ(g_captured.size(), 2u);
  EXPECT_EQ(g_captured[0], Highlight(1));
  EXPECT_EQ(g_captured[1], Highlight(5));
  EXPECT_EQ(g_exit_code, 15);
  FivePrompts();
  Type({'Z'});
  EXPECT_EQ(MenuTo(1), 5);
}

TEST_F(MenuTest, KeysEscapeAndInitialChoice) {
  struct Case {
    const char* what;
    std::vector<RawKey> keys;
    int32_t initial;
    int32_t result;
  };
  const std::vector<Case> cases = {
      {"Esc", {kKeyEsc}, 1, 0},
      {"right button", {kKeyMouseRight}, 1, 0},
      {"Enter on the third", {kKeyDown, kKeyDown, kKeyEnter}, 1, 3},
      {"initial 7 of 5", {kKeyEnter}, 7, 2},
      {"initial 0", {kKeyEnter}, 0, 1},
      {"Up wraps", {kKeyUp, kKeyCtrlW}, 1, 5},
      {"Down wraps", {kKeyDown, kKeyCtrlEnd}, 5, 1},
      {"End then Left", {kKeyEnd, kKeyLeft, kKeyEnter}, 1, 4},
      {"PgDn then Home", {kKeyPgDn, kKeyHome, kKeyRight, kKeyEnter}, 3, 2},
      {"other keys ignored", {kKeyF1 + 3, '!', kKeyEnter}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // MenuTo frees its list, so each case has to build the prompts again.
    FivePrompts();
    for (RawKey k : c.keys) Type({k});
    EXPECT_EQ(MenuTo(c.initial), c.result);
    EXPECT_EQ(platform::KeyScriptRemaining(), 0);
  }
}

TEST_F(MenuTest, EqualHotLettersAreTakenInTurn) {
  MenuPrompt(2, 2, "#Suchen", "");
  MenuPrompt(3, 2, "#Speichern", "");
  // The search begins behind the current prompt, so 's' on the first one picks the second; below,
  // starting on the second, it goes round to the first.
  Type({'s'});
  EXPECT_EQ(MenuTo(1), 2);
  MenuPrompt(2, 2, "#Suchen", "");
  MenuPrompt(3, 2, "#Speichern", "");
  Type({'S'});
  EXPECT_EQ(MenuTo(2), 1);
}

TEST_F(MenuTest, PromptWithoutMarkUsesItsFirstNonBlankInPlainColour) {
  MenuPrompt(4, 10, "  Ende", "");
  // No "#" means no accent colour, although 'e' still chooses this prompt further down.
  for (int col = 10; col < 16; ++col) EXPECT_EQ(CellAt(4, col).attribute, kStandard) << col;
  EXPECT_EQ(MenuItemWidth("  Ende"), 6);
  EXPECT_EQ(MenuItemWidth("#Ende"), 4);
  MenuPrompt(5, 10, "Anfang", "");
  Type({'e'});
  EXPECT_EQ(MenuTo(2), 1);
}

TEST_F(MenuTest, MessagesAreCutOrPaddedToTheWindowWidth) {
  const std::string long_message(100, 'x');
  MenuPrompt(2, 2, "#Eins", long_message);
  MenuPrompt(3, 2, "#Zwei", "kurz");
  Type({kKeyF1 + 8, kKeyDown, kKeyEnter});
  EXPECT_EQ(MenuTo(1), 2);
  // 4 characters and 76 blanks fill the 80 columns, so nothing of the long first message is left.
  EXPECT_EQ(TextAt(24, 0, 80), "kurz" + std::string(76, ' '));
  MenuPrompt(2, 2, "#Eins", long_message);
  Type({kKeyEnter});
  MenuTo(1);
  EXPECT_EQ(TextAt(24, 0, 80), std::string(80, 'x'));
}

TEST_F(MenuTest, CursorHiddenDuringTheMenuAndShownAfter) {
  // The cursor is switched off beforehand to show that MenuTo turns it on at the end whatever it
  // was before.
  WinSetFlag(false);
  FivePrompts();
  Type({kKeyF1 + 8, kKeyEnter});
  MenuTo(1);
  ASSERT_EQ(g_cursor_on.size(), 1u);
  EXPECT_FALSE(g_cursor_on[0]);
  EXPECT_TRUE(WinCurrent()->cursor_on);
}

TEST_F(MenuTest, OutputIsConsoleOnlyDuringTheMenuAndColoursComeBack) {
  // Printer on and console off are the opposite of what the menu needs, so both values must come
  // back afterwards.
  OutSettingsBlock().print = 1;
  OutSettingsBlock().console = 0;
  FivePrompts();
  Type({kKeyEnter});
  MenuTo(1);
  EXPECT_EQ(OutSettingsBlock().print, 1);
  EXPECT_EQ(OutSettingsBlock().console, 0);
  EXPECT_EQ(WinCurrent()->colors.standard, kStandard);
}

TEST_F(MenuTest, MenuFromAHotKeyLeavesTheOuterMenuIntact) {
  KbdSetKey(-2, InnerMenu);  // F3
  FivePrompts();
  // Down makes the second prompt current and F3 opens the inner menu, where 'n' chooses "Nein". F9
  // then sees the outer menu with its second prompt still highlighted, and Enter chooses it.
  Type({kKeyDown, kKeyF1 + 2, 'n', kKeyF1 + 8, kKeyEnter});
  EXPECT_EQ(MenuTo(1), 2);
  EXPECT_EQ(g_inner_result, 2);
  ASSERT_EQ(g_captured.size(), 1u);
  EXPECT_EQ(g_captured[0], Highlight(2));
  Type({kKeyEnter});
  EXPECT_EQ(MenuTo(1), 0);  // the list was consumed
}

TEST_F(MenuTest, NoPromptsReadsNoKey) {
  Type({kKeyEnter});
  EXPECT_EQ(MenuTo(1), 0);
  EXPECT_EQ(platform::KeyScriptRemaining(), 1);
}

TEST_F(MenuTest, ClearDropsPromptsNotYetUsed) {
  FivePrompts();
  // This works because the first MenuPrompt registered MenuFreePrompts as the CLEAR step for
  // prompts.
  SetClear(6);
  Type({kKeyEnter});
  EXPECT_EQ(MenuTo(1), 0);
}

TEST_F(MenuTest, MouseSelectsThenChooses) {
  MouseSetPresentForTest(true);
  MouseSet(true);
  FivePrompts();
  Click(0x02, 4, 5);  // third prompt becomes current
  // Only one mouse key can be pending, so without a pause the next click would replace this one
  // before the menu had read it.
  Pause();
  Click(0x02, 20, 5);  // nowhere
  Pause();
  // The click on row 20 hit no prompt and left the third one current, so this click chooses it.
  Click(0x02, 4, 14);  // the current one: chosen
  EXPECT_EQ(MenuTo(1), 3);
}

TEST_F(MenuTest, SeparatorBarAndExactWidth) {
  EXPECT_EQ(MenuDrawItem(8, 5, "@b", MenuStyle::kNormal, 6), 6);
  EXPECT_EQ(TextAt(8, 4, 10), "\xC3\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xB4");
  EXPECT_EQ(MenuDrawItem(9, 5, "#Langer Text", MenuStyle::kSelected, 4), 4);
  // The item is cut after 4 cells; the fifth cell read here is an untouched blank.
  EXPECT_EQ(TextAt(9, 5, 5), "Lang ");
  EXPECT_EQ(CellAt(9, 5).attribute, kEnhanced);
  // Column 5 plus width 4: the position follows the drawn width, not the length of the text.
  EXPECT_EQ(WinCol(), 9);
  // The mark may stand inside the text: 'b' moves to column 6 and gets the accent, while 'A' keeps
  // the standard colour.
  MenuDrawItem(10, 5, "A#bc", MenuStyle::kNormal, 6);
  EXPECT_EQ(TextAt(10, 5, 6), "Abc   ");
  EXPECT_EQ(CellAt(10, 6).attribute, kAccent);
  EXPECT_EQ(CellAt(10, 5).attribute, kStandard);
}

}  // namespace
}  // namespace zemlak
