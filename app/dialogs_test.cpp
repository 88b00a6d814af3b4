/*
 * Checks the dialogs by what they leave on an 80-column screen. A question blocks until it is
 * answered, so its box can only be seen from inside: the tests type a snapshot key ahead of the
 * answer, and the routine bound to that key copies the screen while the menu waits. The assertions
 * then read characters and colours from that copy, while the message box, which does not wait, is
 * read directly after the call.
 */
#include "app/dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_testing.h"
#include "runtime/platform/cp437.h"
#include "runtime/input/hotkey.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {
namespace {

// Typed before the answering keys in the question tests; SetUp binds it to TakeShot.
constexpr RawKey kSnap = kKeyF1 + 1;
constexpr uint8_t kBlackOnWhite = 0x70;
constexpr uint8_t kWhiteOnRed = 0x4F;
constexpr uint8_t kBlack = 0x00;
constexpr char kBlock = '\xDB';
constexpr std::string_view kAppend = "Neuen Datensatz anf\x81gen ?";
constexpr std::string_view kDelete = "Wollen Sie den Datensatz wirklich l\x94schen ?";

// Returns a copy, so that a picture taken earlier can be compared with the screen after more
// drawing.
std::vector<Cell> Screen() {
  const auto cells = platform::DisplayCells();
  return {cells.begin(), cells.end()};
}
// One entry for each press of kSnap; emptied before each case so that g_shots[0] belongs to the
// question just asked.
std::vector<std::vector<Cell>> g_shots;
int16_t TakeShot() {
  g_shots.push_back(Screen());
  return 0;
}
const Cell& At(const std::vector<Cell>& screen, int row, int col) {
  // Cells lie row by row: row 12, column 34 is cell 12 * 80 + 34 = 994.
  return screen[static_cast<std::size_t>(row * 80 + col)];
}
// Goes back to the code page 437 byte, so that frames and umlauts compare with the literals used
// here.
char Ch(const std::vector<Cell>& screen, int row, int col) {
  return static_cast<char>(platform::Cp437CodeOf(At(screen, row, col).character));
}
std::string Text(const std::vector<Cell>& screen, int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>(Ch(screen, row, col + i));
  return text;
}

class DialogsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    AppResetForTest();
    g_shots.clear();
    KbdSetKey(KbdToInkey(kSnap), TakeShot);
    ScrSetColor("N/W,W+/R,W+/W");
    ScrClear(0, 0, 24, 79);
    // Lies under the question's box (rows 10 to 13), so a screen not put back would show up as a
    // difference.
    ScrSay(11, 30, 'C', std::string_view("darunter"));
  }
};

TEST_F(DialogsTest, AnswersAndTheStartingPromptOfTheNextQuestion) {
  struct Case {
    const char* name;
    std::vector<RawKey> keys;
    int16_t default_answer;
    int16_t result;
    int32_t last_answer;
    int starting_column;  // the prompt highlighted when this question opened
  };
  // The order matters: each question opens on the answer of the case before it. After Nein the
  // third case starts at column 40; after Esc, which leaves 0, the fourth and fifth start at 34.
  const Case cases[] = {
      {"Ja", {kSnap, 'J'}, 0, 1, 1, 34},
      {"Nein", {kSnap, 'n'}, 1, 0, 2, 34},
      {"Esc gives the default", {kSnap, kKeyEsc}, 1, 1, 0, 40},
      {"Esc with default 0", {kSnap, kKeyEsc}, 0, 0, 0, 34},
      {"Right and Enter", {kSnap, kKeyRight, kKeyEnter}, 1, 0, 2, 34},
      {"Enter on Nein", {kSnap, kKeyEnter}, 1, 0, 2, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_shots.clear();
    const std::vector<Cell> before = Screen();
    // All keys are queued before the question is asked, as AskYesNo returns only once the menu has
    // its answer.
    for (RawKey k : c.keys) Type({k});
    EXPECT_EQ(c.result, AskYesNo(kAppend, c.default_answer));
    EXPECT_EQ(c.last_answer, LastAnswer());
    EXPECT_TRUE(before == Screen());
    // Stops the test here when no picture was taken, since g_shots[0] is read next.
    ASSERT_EQ(1u, g_shots.size());
    // A letter after the hot letter: the selected prompt's colour, or the normal one.
    const int other = c.starting_column == 34 ? 40 : 34;
    EXPECT_EQ(kWhiteOnRed, At(g_shots[0], 12, c.starting_column + 2).attribute);
    EXPECT_EQ(kBlackOnWhite, At(g_shots[0], 12, other + 2).attribute);
  }
}

TEST_F(DialogsTest, QuestionBoxIsCentredOnTheQuestion) {
  struct Case {
    std::string_view question;
    int left;
    int right;
  };
  // 25 characters: 36 - 12 = 24 and 41 + 12 = 53. 43 characters: 36 - 21 = 15 and 41 + 21 = 62.
  const Case cases[] = {{kAppend, 24, 53}, {kDelete, 15, 62}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    g_shots.clear();
    Type({kSnap, kKeyEsc});
    AskYesNo(c.question, 0);
    ASSERT_EQ(1u, g_shots.size());
    const std::vector<Cell>& s = g_shots[0];
    EXPECT_EQ('\xDA', Ch(s, 10, c.left));
    EXPECT_EQ('\xBF', Ch(s, 10, c.right));
    EXPECT_EQ('\xC0', Ch(s, 13, c.left));
    EXPECT_EQ('\xD9', Ch(s, 13, c.right));
    EXPECT_EQ(' ', Ch(s, 11, c.left + 1));
    EXPECT_EQ(c.question, Text(s, 11, c.left + 2, static_cast<int>(c.question.size())));
    // The prompts keep these columns for both questions, however wide the box is.
    EXPECT_EQ(" Ja ", Text(s, 12, 34, 4));
    EXPECT_EQ(" Nein ", Text(s, 12, 40, 6));
    EXPECT_EQ(' ', Ch(s, 12, c.left + 1));  // the box is filled
    EXPECT_EQ(kBlackOnWhite, At(s, 10, c.left).attribute);
    EXPECT_EQ(' ', Ch(s, 9, c.left));
  }
}

TEST_F(DialogsTest, MessageBoxWithItsShadow) {
  const std::string text = "Bitte warten ! L\x94sche den Datensatz und reorganisiere die Datenbank ...";
  // The columns expected below follow from this length; a changed text needs new ones.
  ASSERT_EQ(71u, text.size());
  // Old text inside the coming box, to show that the box clears what it covers.
  ScrSay(13, 3, 'C', std::string_view("alt"));
  EXPECT_EQ(1, ShowMessage(text));
  const std::vector<Cell> s = Screen();
  EXPECT_EQ('\xDA', Ch(s, 12, 2));
  EXPECT_EQ('\xD9', Ch(s, 16, 77));
  EXPECT_EQ(' ', Ch(s, 13, 3));  // cleared inside
  EXPECT_EQ(text, Text(s, 14, 4, 71));
  EXPECT_EQ(kBlackOnWhite, At(s, 14, 4).attribute);
  // The box ends at column 77 and row 16, so the right strip takes columns 78 and 79, from one row
  // below the top down to row 17.
  for (int row = 13; row <= 17; ++row) {
    for (int col = 78; col <= 79; ++col) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
      EXPECT_EQ(kBlock, Ch(s, row, col));
      EXPECT_EQ(kBlack, At(s, row, col).attribute);
    }
  }
  for (int col = 4; col <= 79; ++col) {
    SCOPED_TRACE(col);
    EXPECT_EQ(kBlock, Ch(s, 17, col));
    EXPECT_EQ(kBlack, At(s, 17, col).attribute);
  }
  // The two corners the shadow leaves free: left of the lower strip and above the right one.
  EXPECT_EQ(' ', Ch(s, 17, 3));
  EXPECT_EQ(' ', Ch(s, 12, 78));
  // The colours are put back.
  EXPECT_EQ(ScrColorToString(ScrParseColorSpec("N/W,W+/R,W+/W")), ScrSwapColor());
}

}  // namespace
}  // namespace zemlak::testing
