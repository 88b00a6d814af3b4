// The field editor's key map, driven by scripted keys on the headless screen through
// one-GET READs on variables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/input/keyboard.h"
#include "runtime/output/output_testing.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/ui_test_support.h"
#include "runtime/values/date.h"

namespace zemlak::testing {
namespace {

// Scripted keys are queued first, then one READ consumes them through the field editor, and the
// variable, the exit code, the bells or the screen row are compared afterwards. The larger key
// maps are tables with one row per script, so a new rule usually needs only a new row. Insert mode
// outlives a READ, so a script that presses Ins affects the scripts after it unless the mode is
// switched back. A script has to contain a key that ends the READ, because the editor keeps asking
// for keys until then.
constexpr RawKey kCtrlY = 25;
// Both are plain control codes, the letter's place in the alphabet: Y is the 25th and Q the 17th.
constexpr RawKey kCtrlQ = 17;

// One READ on a character variable. An empty `tmpl` or `functions` means that the option is not
// set at all, and `expected` includes the trailing blanks because the text keeps its length.
struct TextEditCase {
  const char* name;
  std::string_view tmpl;
  std::string_view functions;
  std::string_view initial;
  std::vector<RawKey> keys;
  std::string_view expected;
  // Rows ending with Enter show 16 when nothing marked the READ as updated and 272 (16 + 256) when
  // something did. A refused character counts too, since Type marks the READ before it checks the
  // character; a choice letter without a match does not, so that row stays at 16.
  uint16_t exit_code;
};

const std::vector<TextEditCase>& TextEditCases() {
  // Insert mode is on unless a row presses Ins, and a full run drops its last character: 'z'
  // before "abcd" gives "zabc". End on a full field stops on the last character, not behind it, so
  // "End then Backspace" steps back from 'd' to 'c' and deletes that, leaving "abd ". Rows without
  // an ending key, such as "typed past the end", rely on the last position being filled, which
  // ends the edit by itself.
  static const std::vector<TextEditCase> cases = {
      {"insert at the start", "", "", "abcd", {'z', kKeyEnter}, "zabc", 272},
      {"overwrite after Ins", "", "", "abcd", {kKeyIns, 'z', kKeyEnter}, "zbcd", 272},
      {"! function upper-cases", "", "!", "abcd", {'x', 'y', kKeyEnter}, "XYAB", 272},
      {"! template position", "!XX", "", "abc", {kKeyIns, 'q', 'r', kKeyEnter}, "Qrc", 272},
      {"9 refuses letters", "9999", "", "    ", {'a', '1', '2', kKeyEnter}, "12  ", 272},
      {"A function wants letters", "", "A", "  ", {'1', 'b', kKeyEnter}, "b ", 272},
      {"N takes letters and digits", "NN", "", "  ", {'-', 0x84, '7', 'q'}, "7q", 256},
      {"Y takes J and N", "Y", "", " ", {'x', 'n'}, "n", 256},
      {"L takes JNTF", "LL", "", "  ", {'a', 'T', 'f'}, "Tf", 256},
      {"# takes signs and digits", "###", "", "   ", {'x', '-', '4', ' '}, "-4 ", 256},
      {"* stores a typed blank as *", "***", "", "   ", {' ', '1', kKeyEnter}, "*1 ", 272},
      {"Right past the end", "", "", "ab", {kKeyRight, kKeyRight}, "ab", 1},
      {"Left before the start", "", "", "ab", {kKeyLeft}, "ab", 15},
      {"End then Backspace", "", "", "abcd", {kKeyEnd, kKeyBackspace, kKeyEnter}, "abd ", 272},
      {"Backspace at the start ends", "", "", "ab", {kKeyBackspace, kKeyEnter}, "ab", 16},
      {"Del shifts the run", "", "", "abcd", {kKeyDel, kKeyEnter}, "bcd ", 272},
      {"Del stops at a literal", "XX-XX", "", "ab-cd", {kKeyDel, kKeyEnter}, "b -cd", 272},
      {"insert stops at a literal", "XX-XX", "", "ab-cd", {'z', kKeyEnter}, "za-cd", 272},
      {"Ctrl-Y blanks", "", "", "abcd", {kKeyRight, kCtrlY, 'q', kKeyEnter}, "q   ", 272},
      {"End after the text", "", "", "ab  ", {kKeyEnd, 'c', kKeyEnter}, "abc ", 272},
      {"End on a blank field", "", "", "    ", {kKeyEnd, 'c', kKeyEnter}, "c   ", 272},
      {"Home", "", "", "abcd", {kKeyRight, kKeyRight, kKeyHome, 'z', kKeyEnter}, "zabc", 272},
      {"Ctrl-Right to the next word",
       "",
       "",
       "ab cd ef",
       {kKeyCtrlRight, 'X', kKeyEnter},
       "ab Xcd e",
       272},
      {"Ctrl-Right past the end", "", "", "ab cd", {kKeyCtrlRight, kKeyCtrlRight}, "ab cd", 9},
      {"Ctrl-Left to the word start",
       "",
       "",
       "ab cd",
       {kKeyEnd, kKeyCtrlLeft, 'X', kKeyEnter},
       "ab Xc",
       272},
      {"Ctrl-Left before the start", "", "", "ab cd", {kKeyCtrlLeft}, "ab cd", 8},
      {"literals are skipped",
       "99-99",
       "",
       "12-34",
       {kKeyIns, '5', '6', '7', kKeyEnter},
       "56-74",
       272},
      {"typed past the end", "99", "", "  ", {'1', '2'}, "12", 256},
      {"K clears on the first key", "", "K", "abcd", {'x', kKeyEnter}, "x   ", 272},
      {"K only on the first key", "", "K", "abcd", {kKeyRight, 'x', kKeyEnter}, "axbc", 272},
      {"Esc restores", "", "", "abcd", {'x', kKeyEsc}, "abcd", 268},
      {"Ctrl-Q restores", "", "", "abcd", {'x', kCtrlQ}, "abcd", 271},
      {"other keys only mark updated", "", "", "ab", {kKeyF1 + 1, kKeyEnter}, "ab", 272},
      {"Ctrl-W ends", "", "", "ab", {kKeyCtrlW}, "ab", 14},
      {"PgDn ends", "", "", "ab", {'c', kKeyPgDn}, "ca", 263},
      {"choice: Space steps", "", "M Ja,Nein", "Ja  ", {' ', kKeyEnter}, "Nein", 272},
      {"choice: Space wraps", "", "M Ja,Nein", "Nein", {' ', kKeyEnter}, "Ja  ", 272},
      {"choice: by letter", "", "M Ja,Nein", "Ja  ", {'n', kKeyEnter}, "Nein", 272},
      {"choice: no match", "", "M Ja,Nein", "Ja  ", {'x', kKeyEnter}, "Ja  ", 16},
      {"choice: Left wraps", "", "M Ja,Nein,Egal", "Ja  ", {kKeyLeft, kKeyEnter}, "Egal", 272},
      {"choice: Right steps", "", "M Ja,Nein,Egal", "Ja  ", {kKeyRight, kKeyEnter}, "Nein", 272},
      {"S width scrolls", "", "S3", "abcdef", {kKeyEnd, kKeyLeft, 'x', kKeyEnter}, "abcdxe", 272},
  };
  return cases;
}

class FieldEditorTest : public UiTest {
 protected:
  // Switches back to insert mode after a case that left overwrite mode on.
  static void ResetInsertMode() {
    // Ins toggles, so sending it while insert mode is already on would switch the mode off.
    if (InsertMode()) return;
    std::string dummy = " ";
    UiGet(24, 0, 'C', &dummy);
    // Esc ends the scratch READ but does not undo the toggle. This READ has an exit code of its
    // own, so callers check theirs before they reset the mode.
    Type({kKeyIns, kKeyEsc});
    UiRead(false);
  }
};

TEST_F(FieldEditorTest, TextKeyMap) {
  for (const TextEditCase& c : TextEditCases()) {
    SCOPED_TRACE(c.name);
    std::string value(c.initial);
    GetOptions options;
    if (!c.tmpl.empty()) options.tmpl = c.tmpl;
    if (!c.functions.empty()) options.functions = c.functions;
    ASSERT_EQ(0, UiGet(5, 10, 'C', &value, options));
    // The whole script is queued before the READ starts, because UiRead returns only once the edit
    // has ended.
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(c.expected, value);
    EXPECT_EQ(c.exit_code, ReadExitCode());
    // A key left over would mean that the edit ended earlier than the script intended, even if
    // value and exit code happen to match.
    EXPECT_FALSE(KbdKeyAvailable());
    ResetInsertMode();
  }
}

TEST_F(FieldEditorTest, RefusedCharactersRingTheBell) {
  std::string value = "   ";
  UiGet(0, 0, 'C', &value, WithTemplate("999"));
  Type({'a', '1', 'b', kKeyEnter});
  // The counter is a running total, so only the difference across the READ is meaningful: here one
  // bell for 'a' and one for 'b', while '1' fits the template and Enter is silent.
  const uint32_t before = OutBellCountForTest();
  UiRead(false);
  EXPECT_EQ(before + 2, OutBellCountForTest());
  EXPECT_EQ("1  ", value);
}

// A logical takes the letters of yes and no in either case (T, F, Y, N, J), which fill
// it (the bell of a full field); any other key rings the bell and leaves it as it was.
TEST_F(FieldEditorTest, ALogicalTakesOnlyYesAndNo) {
  struct Case {
    int16_t initial;
    std::vector<RawKey> keys;
    int16_t expected;
    // Refused keys ring once each, and so does the accepted letter, because filling the only
    // position runs past the end. Thus 'q', '1', 'Y' make 2 + 1 = 3. That letter also ends the
    // edit, so only scripts without one need Enter.
    uint32_t bells;
  };
  const Case cases[] = {
      {0, {'y'}, 1, 1}, {0, {'J'}, 1, 1},           {0, {'t'}, 1, 1},
      {1, {'n'}, 0, 1}, {1, {'F'}, 0, 1},           {1, {'x', kKeyEnter}, 1, 1},
      {0, {'Q', kKeyEnter}, 0, 1}, {0, {'q', '1', 'Y'}, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    int16_t flag = c.initial;
    UiGet(2, 0, 'L', &flag);
    Type(c.keys);
    const uint32_t before = OutBellCountForTest();
    UiRead(false);
    EXPECT_EQ(c.expected, flag);
    EXPECT_EQ(before + c.bells, OutBellCountForTest());
    EXPECT_FALSE(KbdKeyAvailable());
  }
}

// A typed character the screen has no form for (such as "€") is refused with the bell.
TEST_F(FieldEditorTest, ACharacterWithoutAFormRingsTheBell) {
  std::string value = "  ";
  UiGet(2, 0, 'C', &value);
  // The GET is on a variable, so the refusal is the bell alone; a field would also get a message
  // on the last row. The cursor stays where it was, and 'a' lands in the first position.
  Type({kKeyNoForm, 'a', kKeyEnter});
  const uint32_t before = OutBellCountForTest();
  UiRead(false);
  EXPECT_EQ(before + 1, OutBellCountForTest());
  EXPECT_EQ("a ", value);
}

// In a number without decimals a point or a comma has no place: each rings the bell.
TEST_F(FieldEditorTest, SeparatorsInAWholeNumberRingTheBell) {
  double value = 5;
  UiGet(6, 0, 'N', &value, WithTemplate("####"));
  // Both separators are refused without moving the cursor, so '1' and '5' end up side by side as
  // 15.
  Type({'1', ',', '5', '.', kKeyEnter});
  const uint32_t before = OutBellCountForTest();
  UiRead(false);
  EXPECT_EQ(before + 2, OutBellCountForTest());
  EXPECT_DOUBLE_EQ(15, value);
}

TEST_F(FieldEditorTest, ScrollingFieldShowsTheCursorsPart) {
  std::string value = "abcdefghij";
  UiGet(3, 20, 'C', &value, WithFunctions("S4"));
  EXPECT_EQ("abcd ", Row(3, 20, 5));
  // End puts the cursor on index 9, and the view of width 4 scrolls to offset 9 - 4 + 1 = 6. The
  // run ends there, so 'x' replaces 'j' even in insert mode.
  Type({kKeyEnd, 'x', kKeyEnter});
  UiRead(false);
  EXPECT_EQ("abcdefghix", value);
  // Once the READ is over the field is shown from its start again, whatever the scroll offset was
  // during the edit.
  EXPECT_EQ("abcd ", Row(3, 20, 5));
}

struct NumberEditCase {
  const char* name;
  std::string_view tmpl;
  double initial;
  std::vector<RawKey> keys;
  double expected;
  // The row after the READ, exactly as wide as the template, so the alignment and the filled-up
  // decimals are checked along with the value.
  std::string_view shown;
  uint16_t exit_code;
  bool cell = false;  // as a cell of the browser, where typing stops at the end
};

TEST_F(FieldEditorTest, NumericKeyMap) {
  // Enter blanks everything from the cursor on, but not while the first key is still to come, and
  // refused characters do not count as one: 'a', 'b', 'c' leave 12.5 whole. After a lone '-' the
  // blanking leaves only the sign, and Finish puts the starting text back.
  const std::vector<NumberEditCase> cases = {
      {"digits then Enter", "9999.99", 0, {'1', '2', kKeyEnter}, 12, "  12.00", 272},
      {"point jumps to decimals",
       "9999.99",
       0,
       {'1', '2', '.', '5', kKeyEnter},
       12.5,
       "  12.50",
       272},
      {"point as the first key keeps the integer",
       "9999.99",
       34,
       {'.', '7', kKeyEnter},
       34.7,
       "  34.70",
       272},
      {"Enter first keeps the value", "9999.99", 3.25, {kKeyEnter}, 3.25, "   3.25", 16},
      {"separators", "99,999.99", 0, {'1', '2', '3', '4', '5', kKeyEnter}, 12345, "12,345.00", 272},
      {"Ctrl-Y gives zero", "9999.99", 42, {kCtrlY, kKeyEnter}, 0, "   0.00", 272},
      {"minus sign", "####", 0, {'-', '7', kKeyEnter}, -7, "  -7", 272},
      {"Esc keeps the number", "9999.99", 8, {'1', kKeyEsc}, 8, "   8.00", 268},
      {"decimal comma", "#####.##", 0, {'1', ',', '5', kKeyEnter}, 1.5, "    1.50", 272},
      {"decimal comma after a refused key",
       "#####.##",
       12.5,
       {'x', ',', '7', kKeyEnter},
       12.7,
       "   12.70",
       272},
      {"comma of the template stays a separator",
       "99,999.99",
       0,
       {'1', '2', '3', '4', ',', '5', kKeyEnter},
       1234.5,
       " 1,234.50",
       272},
      {"refused keys keep the value",
       "#####.##",
       12.5,
       {'a', 'b', 'c', kKeyEnter},
       12.5,
       "   12.50",
       272},
      {"a lone minus keeps the value", "#####.##", 12.5, {'-', kKeyEnter}, 12.5, "   12.50", 272},
      {"German thousands",
       "#####.##",
       0,
       {'1', '.', '2', '3', '4', ',', '5', '6', kKeyEnter},
       1234.56,
       " 1234.56",
       272,
       true},
      {"two thousands points",
       "########.##",
       0,
       {'1', '.', '2', '3', '4', '.', '5', '6', '7', ',', '8', kKeyEnter},
       1234567.8,
       " 1234567.80",
       272,
       true},
      {"a point alone is the decimal point",
       "#####.##",
       0,
       {'1', '.', '2', '3', kKeyEnter},
       1.23,
       "    1.23",
       272,
       true},
      {"a moved cursor forgets the point",
       "#####.##",
       0,
       {'1', '.', '2', kKeyLeft, kKeyRight, ',', '5', kKeyEnter},
       1.5,
       "    1.50",
       272,
       true},
      {"no decimals: a point is refused", "####", 5, {'1', '.', '5', kKeyEnter}, 15, "  15", 272},
      {"no decimals: a comma is refused", "####", 5, {'1', ',', '5', kKeyEnter}, 15, "  15", 272},
      {"minus before decimals", "#####.##", 0, {'-', '.', '5', kKeyEnter}, -0.5, "   -0.50", 272},
  };
  for (const NumberEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    double value = c.initial;
    GetOptions options = WithTemplate(c.tmpl);
    // "German thousands" needs a cell: after "1." the digits 2 and 3 fill both decimals, which
    // would end an ordinary GET. A cell stays open and refuses the 4, yet the editor has noted
    // 234, so the comma can go back to "1", retype the three digits before the point and continue
    // with 56, giving 1234.56.
    options.cell = c.cell;
    UiGet(6, 0, 'N', &value, options);
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_DOUBLE_EQ(c.expected, value);
    EXPECT_EQ(c.shown, Row(6, 0, static_cast<int>(c.tmpl.size())));
    EXPECT_EQ(c.exit_code, ReadExitCode());
  }
}

TEST_F(FieldEditorTest, RecordNumberPrompt) {
  int32_t number = 0;
  UiGet(10, 5, 'I', &number, WithTemplate("999999"));
  Type({'1', 'x', '2', kKeyEnter});
  UiRead(false);
  EXPECT_EQ(12, number);
  EXPECT_EQ("    12", Row(10, 5, 6));
  EXPECT_EQ(272, ReadExitCode());
  // The last key is kept in its Inkey form, not as the raw code that was typed.
  EXPECT_EQ(KbdToInkey(kKeyEnter), KbdLastKey());

  UiGet(10, 5, 'I', &number, WithTemplate("999999"));
  // The GET starts with the 12 from above. Each inserted digit pushes the old ones to the right
  // and out of the field, and the sixth fills it, which ends the READ without Enter.
  TypeText("123456");
  UiRead(false);
  EXPECT_EQ(123456, number);
  EXPECT_EQ(256, ReadExitCode());
}

struct DateEditCase {
  const char* name;
  std::string_view initial;
  std::vector<RawKey> keys;
  // An owning string, unlike `initial`, because one row builds its value from today's year and a
  // view of that temporary would dangle.
  std::string expected;
  uint16_t exit_code;
};

TEST_F(FieldEditorTest, DateKeyMap) {
  // With "24.12.92" on screen, '5' is inserted and gives "52"; the point typed at index 1 blanks
  // the pushed digit and completes the day to 05. '3' and its point do the same at index 4 for the
  // month, so the result is 19920305. In the last row Enter on 31.02. does not end the READ, which
  // is why the script needs Esc, and the old date survives.
  const std::vector<DateEditCase> cases = {
      {"digits across the separators", "        ", {'2', '4', '1', '2', '9', '2'}, "19921224", 256},
      {"points complete day and month",
       "19921224",
       {'5', '.', '3', '.', kKeyEnter},
       "19920305",
       272},
      {"blank date stays valid", "        ", {kKeyEnter}, "        ", 16},
      {"day and month of a blank date take this year",
       "        ",
       {'1', '.', '1', '.', kKeyEnter},
       DateToday().substr(0, 4) + "0101",
       272},
      {"day and month keep the year the date had",
       "19921224",
       {kCtrlY, '1', '.', '1', '.', kKeyEnter},
       "19920101",
       272},
      {"invalid date is edited again",
       "19921224",
       {kKeyIns, '3', '1', '0', '2', kKeyEnter, kKeyEsc},
       "19921224",
       268},
  };
  for (const DateEditCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string value(c.initial);
    UiGet(2, 0, 'D', &value);
    EXPECT_EQ(8u, Row(2, 0, 8).size());
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(c.expected, value);
    EXPECT_EQ(c.exit_code, ReadExitCode());
    ResetInsertMode();
  }
}

TEST_F(FieldEditorTest, BlankDateShowsSeparators) {
  std::string value = "        ";
  UiGet(2, 0, 'D', &value);
  EXPECT_EQ("  .  .  ", Row(2, 0, 8));
  // No READ consumes this GET, so it is cleared before `value`, whose address it was given, goes
  // out of scope.
  UiClearGets();
}

TEST_F(FieldEditorTest, InsertModeOutlivesTheRead) {
  std::string value = "ab";
  // The test needs insert mode on at the start, since the single Ins below toggles it.
  EXPECT_TRUE(InsertMode());
  UiGet(0, 0, 'C', &value);
  Type({kKeyIns, kKeyEnter});
  UiRead(false);
  EXPECT_FALSE(InsertMode());
  UiGet(0, 0, 'C', &value);
  Type({'z', kKeyEnter});
  UiRead(false);
  // Overwriting replaces 'a' and keeps 'b'; insert mode would have given "za".
  EXPECT_EQ("zb", value);
  EXPECT_FALSE(InsertMode());
}

}  // namespace
}  // namespace zemlak::testing
