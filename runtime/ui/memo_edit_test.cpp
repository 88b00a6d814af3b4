/*
 * Drives the memo editor with scripted keys on a small table M and checks what it leaves behind:
 * the rows on the screen, the bytes of the memo file, the block number in the field and the bells
 * rung. A test writes M.DBF and M.DBT, opens the table, queues the keys and only then enters the
 * editor, which takes them from the script. What must happen in the middle of an edit is done by a
 * hot key among those keys. The editor can keep its text after UiMemoEdit returns, so loops over
 * cases end it before they close the table and write the next one.
 */
#include "runtime/ui/memo_edit.h"

#include <optional>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/memo_edit_testing.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {
namespace {

// A control letter's code is its place in the alphabet: N is the 14th letter, R the 18th, Y the
// 25th.
constexpr RawKey kCtrlN = 14;
constexpr RawKey kCtrlR = 18;
constexpr RawKey kCtrlY = 25;

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The step through uint8_t keeps bytes from 0x80 up positive; a signed char would turn 0x81 into a
// negative number and so into another key.
std::vector<RawKey> Keys(std::string_view text) {
  std::vector<RawKey> keys;
  for (char c : text) keys.push_back(static_cast<RawKey>(static_cast<uint8_t>(c)));
  return keys;
}

// The left list is taken by value, so appending to it changes only the copy that is returned.
std::vector<RawKey> operator+(std::vector<RawKey> a, const std::vector<RawKey>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One edit in the viewer's rectangle (rows 10..22, columns 2..77, line length 70).
struct EditCase {
  // Shown through SCOPED_TRACE, so a failure in the loop names its case.
  const char* name;
  std::optional<std::string> memo;  // the text at block 1 (no terminator); nullopt: no memo
  std::vector<RawKey> keys;         // the last one ends the edit
  // nullopt leaves the window unchecked.
  std::optional<std::string> rows;   // the window's rows, trailing blanks cut, joined by '|'
  std::optional<std::string> saved;  // the field's memo text afterwards; nullopt: file unchanged
  // Ten characters with the block number at the right, or ten blanks for a record without a memo.
  std::string field;                 // the field afterwards
  // 1 edits, 0 only shows. It stands last with a default so that an entry names it only when it
  // differs.
  int mode = 1;
};

// Twenty words of five characters, each with its blank, so one line of 70 takes exactly fourteen
// of them.
const std::string k100 = Repeat("wort ", 20);       // 100 characters
// 65 + 5 characters: a line that is exactly full and ends in a word, so one more character must
// push that word down.
const std::string k70 = Repeat("wort ", 13) + "ende!";  // 70 characters
const std::string k60 = Repeat("wort ", 12);
// Fourteen words whose last blank is missing, because WindowRows cuts trailing blanks: 69
// characters on the screen stand for 70 in the text.
const std::string kRow70 = Repeat("wort ", 13) + "wort";
// How k100 looks at line length 70: fourteen words on the first row, the other six on the second,
// both without their last blank.
const std::string kWrapped = kRow70 + "|" + Repeat("wort ", 5) + "wort";

// Where the field ends with 2, the text went to a new block. "kurz" plus 120 times "neue " is 604
// characters, more than a block of 512, so it moves; a short edit is stored in place and keeps 1.
// A new memo also gets 2, because OpenMemo puts an empty memo into block 1 even when the field is
// blank. An unchanged text is not written on Ctrl-W, which is why many loading cases expect an
// unchanged file.
const std::vector<EditCase>& Cases() {
  // Some cases depend on exact widths. In "Del at the end pulls up the words that fit", 60
  // characters plus "eins zwei " make exactly 70, so "drei vier" stays below. In the TAB case b
  // stands at column 4, the next two tabs lead to 8 and 12, and c stands at 12. End on the soft
  // line of k100 goes behind the blank of the fourteenth word, so X lands directly before the
  // fifteenth.
  static const std::vector<EditCase> cases = {
      // Loading.
      {"CR LF ends a line", "Hallo\r\nWelt", {kKeyEsc}, "Hallo|Welt", std::nullopt, "         1"},
      {"a lone LF ends a line", "eins\nzwei", {kKeyCtrlW}, "eins|zwei", std::nullopt, "         1"},
      {"a lone CR ends a line", "eins\rzwei", {kKeyCtrlW}, "eins|zwei", std::nullopt, "         1"},
      {"a byte after a lone LF is the text's", "ab\n\x8d" "cd", {kKeyEsc}, "ab|\x8d" "cd",
       std::nullopt, "         1"},
      {"141 LF is a soft return", "ab \x8d\ncd", {kKeyCtrlW}, "ab|cd", std::nullopt, "         1"},
      {"TAB shows to multiples of 4", "a\tb\t\tc", {kKeyCtrlW}, "a   b       c", std::nullopt,
       "         1"},
      {"Ctrl-Z ends the text", "ab\x1a" "cd", {kKeyEsc}, "ab", std::nullopt, "         1"},
      {"a 100-character line wraps at blanks", k100, {kKeyCtrlW}, kWrapped, k100,
       "         1"},
      {"a word longer than the line breaks at 70", Repeat("x", 75), {kKeyCtrlW},
       (Repeat("x", 70) + "|xxxxx"), Repeat("x", 75), "         1"},
      // Saving.
      {"an empty memo left empty takes no block", std::nullopt, {kKeyCtrlW}, "", std::nullopt,
       "          "},
      {"a new memo typed and taken back takes no block", std::nullopt,
       Keys("ab") + std::vector<RawKey>{kKeyBackspace, kKeyBackspace, kKeyCtrlW}, "", std::nullopt,
       "          "},
      {"a new memo", std::nullopt, Keys("Neu") + std::vector<RawKey>{kKeyCtrlW}, "Neu", "Neu",
       "         2"},
      {"a text that grows beyond its block moves", "kurz",
       std::vector<RawKey>{kKeyEnd} + Keys(Repeat("neue ", 120)) + std::vector<RawKey>{kKeyCtrlW},
       std::nullopt, ("kurz" + Repeat("neue ", 120)), "         2"},
      {"Esc leaves file and field", "Hallo", Keys("xyz") + std::vector<RawKey>{kKeyEsc}, "xyzHallo",
       std::nullopt, "         1"},
      // Typing and editing.
      {"typing at the end of a full line moves the last word", k70,
       {kKeyEnd, 'X', kKeyCtrlW}, (Repeat("wort ", 12) + "wort|ende!X"),
       (k70 + "X"), "         1"},
      {"overwrite replaces", "abc", {kKeyIns, 'X', kKeyCtrlW}, "Xbc", "Xbc", "         1"},
      {"typing beyond the end fills with blanks", "ab", {kKeyRight, kKeyRight, kKeyRight, 'x', kKeyCtrlW},
       "ab x", "ab x", "         1"},
      {"Tab types blanks to the next multiple of 4", "ab", {kKeyEnd, kKeyTab, 'x', kKeyCtrlW},
       "ab  x", "ab  x", "         1"},
      {"Enter splits a line", "Hallo Welt",
       {kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyEnter, kKeyCtrlW},
       "Hallo|Welt", "Hallo \r\nWelt", "         1"},
      {"Enter in a wrapped paragraph keeps the rest flowing", k100,
       {kKeyCtrlRight, kKeyCtrlRight, kKeyEnter, kKeyCtrlW},
       ("wort wort|" + Repeat("wort ", 11) + "wort|" + Repeat("wort ", 5) + "wort"),
       ("wort wort \r\n" + Repeat("wort ", 18)), "         1"},
      {"Backspace deletes before the cursor", "abc", {kKeyEnd, kKeyBackspace, kKeyCtrlW}, "ab", "ab",
       "         1"},
      {"Backspace at a line start joins", "ab\r\ncd", {kKeyDown, kKeyBackspace, kKeyCtrlW}, "abcd",
       "abcd", "         1"},
      {"Backspace at the start of a wrapped line removes the blank before", k100,
       {kKeyDown, kKeyBackspace, kKeyCtrlW}, std::nullopt,
       (Repeat("wort ", 13) + "wortwort " + Repeat("wort ", 5)), "         1"},
      {"Del inside a line", "abc", {kKeyDel, kKeyCtrlW}, "bc", "bc", "         1"},
      {"Del at the end joins a line that fits", "ab\r\ncd", {kKeyEnd, kKeyDel, kKeyCtrlW}, "abcd",
       "abcd", "         1"},
      {"Del at the end pulls up the words that fit", k60 + "\r\neins zwei drei vier",
       {kKeyEnd, kKeyDel, kKeyCtrlW}, (k60 + "eins zwei|drei vier"),
       (k60 + "eins zwei drei vier"), "         1"},
      {"Del at the end of the last line does nothing", "ab", {kKeyEnd, kKeyRight, kKeyDel, kKeyCtrlW},
       "ab", "ab", "         1"},
      {"Ctrl-Y on the only line empties it", "Hallo", {kCtrlY, kKeyCtrlW}, "", "", "         1"},
      {"Ctrl-Y deletes the cursor line", "a\r\nb\r\nc", {kKeyDown, kCtrlY, kKeyCtrlW}, "a|c",
       "a\r\nc", "         1"},
      {"Ctrl-N inserts a line above", "a\r\nb", {kKeyDown, kCtrlN, 'x', kKeyCtrlW}, "a|x|b",
       "a\r\nx\r\nb", "         1"},
      {"Ctrl-R re-flows to the end", "eins \x8d\nzwei \x8d\ndrei", {kCtrlR, kKeyCtrlW},
       "eins zwei drei", "eins zwei drei", "         1"},
      // An edited text keeps its own line ends and tabs; soft returns are the editor's.
      {"LF line ends stay LF", "Montag\nR\x81" "ckruf\nEnde", {kKeyDown, 'X', kKeyEnd, kKeyEnter, 'Y', kKeyCtrlW},
       "Montag|XR\x81" "ckruf|Y|Ende", "Montag\nXR\x81" "ckruf\nY\nEnde", "         1"},
      // Del at the end of "b" joins "c": the joined line ends as "c" did.
      {"each line keeps its own end", "a\r\nb\nc\rd", {'X', kKeyDown, kKeyDel, kKeyCtrlW},
       "Xa|bc|d", "Xa\r\nbc\rd", "         1"},
      {"tabs stay tabs", "a\tb", {kKeyEnd, 'X', kKeyCtrlW}, "a   bX", "a\tbX", "         1"},
      {"soft returns are not stored again", "ab \x8d\ncd", {kKeyEnd, 'X', kKeyCtrlW}, "ab X|cd",
       "ab Xcd", "         1"},
      {"control characters are not typed", "ab", Keys("\x01\x02\x1a") + std::vector<RawKey>{kKeyCtrlW},
       "ab", std::nullopt, "         1"},
      // Navigation.
      {"Ctrl-Right goes to the next word", "eins zwei", {kKeyCtrlRight, 'X', kKeyCtrlW},
       "eins Xzwei", "eins Xzwei", "         1"},
      {"umlauts belong to words", "\x81" "ber alles", {kKeyCtrlRight, 'X', kKeyCtrlW},
       "\x81" "ber Xalles", "\x81" "ber Xalles", "         1"},
      {"Ctrl-Left goes back across a line start", "eins zwei\r\ndrei",
       {kKeyDown, kKeyCtrlLeft, 'X', kKeyCtrlW}, "eins Xzwei|drei", "eins Xzwei\r\ndrei",
       "         1"},
      {"Left at a line start goes to the end of the line above", "ab\r\ncd",
       {kKeyDown, kKeyLeft, 'X', kKeyCtrlW}, "abX|cd", "abX\r\ncd", "         1"},
      {"Right at the line length goes to the next line", Repeat("x", 70) + "\r\ny",
       {kKeyEnd, kKeyRight, 'X', kKeyCtrlW}, (Repeat("x", 70) + "|Xy"),
       (Repeat("x", 70) + "\r\nXy"), "         1"},
      {"End on a soft line goes behind its last character", k100, {kKeyEnd, 'X', kKeyCtrlW},
       std::nullopt, (Repeat("wort ", 14) + "Xwort " + Repeat("wort ", 5)), "         1"},
      // View-only mode.
      {"view only: typing and Ctrl-W change nothing", "Hallo",
       Keys("xy") + std::vector<RawKey>{kKeyDel, kCtrlY, kKeyCtrlW, kKeyEsc}, "Hallo", std::nullopt,
       "         1", 0},
  };
  return cases;
}

class MemoEditTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    MemoEditResetForTest();
    DbMemoInit();
    // Set anew for each test, since the line breaks expected here hold only for 70 and one test
    // changes the width. The window is 76 columns wide, so a full line fits into it.
    SetBlock().memo_width = 70;
  }
  void TearDown() override {
    // Ends an edit that a test left open, so that its text does not reach the next test.
    UiMemoEditEnd();
    UiTest::TearDown();
  }
  // M.DBF with the memo field NOTIZ, record 1 pointing at block 1 (or blank).
  void OpenMemo(const std::optional<std::string>& memo) {
    TableSpec spec;
    spec.version = 0x83;
    spec.fields = {{"NOTIZ", 'M', 10}};
    // The first character is the record's deletion mark, the ten after it are the field, so 1
    // stands in the field's last place.
    spec.records = {memo ? "          1" : "           "};
    Write("M.DBF", spec);
    // The file gets an empty memo in block 1 even without a memo in the record; the next text to
    // need a block therefore goes to block 2.
    WriteBytes(Path("M.DBT"), BuildMemo({memo.value_or("")}));
    DbOpen("M");
  }
  static void Press(const std::vector<RawKey>& keys) {
    // Type is given a braced list, which cannot be made from a vector, so the keys are queued one
    // by one in order.
    for (RawKey k : keys) Type({k});
  }
  // The window's rows as in EditCase::rows: read by `read` (Row for code page 437,
  // Utf8At for UTF-8), trailing blanks cut, joined by '|'.
  static std::string WindowRows(std::string (*read)(int, int, int) = &TextAt) {
    std::vector<std::string> rows;
    for (int r = 10; r <= 22; ++r) {
      std::string row = read(r, 2, 76);
      // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
      // erased instead of none of it.
      row.erase(row.find_last_not_of(' ') + 1);
      rows.push_back(row);
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    // Only empty rows below the text have been dropped. One between two lines stays and shows as
    // two bars, as in "a||b".
    std::string joined;
    for (size_t i = 0; i < rows.size(); ++i) joined += (i ? "|" : "") + rows[i];
    return joined;
  }
  // The result is 1 for refused edits too, so it says nothing about success; tests look at the
  // status, the file or the keys left over.
  static void Edit(int mode = 1) { EXPECT_EQ(1, UiMemoEdit(10, 2, 22, 77, "NOTIZ", mode)); }
};

TEST_F(MemoEditTest, EditsTheTable) {
  for (const EditCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    OpenMemo(c.memo);
    // Taken after OpenMemo has written the files and before the editor runs, so any difference
    // later comes from the edit.
    const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
    Press(c.keys);
    Edit(c.mode);
    EXPECT_EQ("", MemoEditCheckInvariants());
    if (c.rows) {
      EXPECT_EQ(*c.rows, WindowRows());
    }
    EXPECT_EQ(RuntimeError::kNone, RtStatus());
    if (c.saved) {
      EXPECT_EQ(*c.saved, DbMemoText("NOTIZ"));
    } else {
      // Comparing the whole file, not just the text, also catches a header that was touched or a
      // block that was taken for nothing.
      EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
    }
    EXPECT_EQ(c.field, DbFieldGet("NOTIZ"));
    // Must come before DbClose and the next OpenMemo: the next case uses the same file, field and
    // often the same block, and must load its own text.
    UiMemoEditEnd();
    DbClose();
  }
}

// A memo edits as the characters of its table's code page and is saved in its bytes
// (UTF-8 memos by sequences); a typed character the code page lacks rings the bell,
// and a text with a byte that is no character of it is never changed.
TEST_F(MemoEditTest, MemoTextsEditInTheirTablesCodePage) {
  struct Case {
    const char* name;
    CodePage page;
    std::string memo;
    std::u32string typed;  // characters typed first, then the keys
    std::vector<RawKey> keys;
    std::string rows;                  // UTF-8, as in EditCase::rows
    std::optional<std::string> saved;  // nullopt: file unchanged
    // How many bells the case rings in all, typed characters and keys together.
    uint32_t bells;
  };
  const CodePage k1252 = CodePage::k1252;
  // A key such as 0x81 is a code page 437 character, here ü, and is saved as FC in 1252 and as C3
  // BC in UTF-8; 0xC9 is a frame character without a 1252 byte and rings. With an undefined byte
  // in the text, x, Del and Ctrl-Y ring once each, three in all, while Ctrl-W has nothing to
  // store. In the č case the first 8D belongs to the sequence C4 8D, and only the 8D before LF is
  // a soft return.
  const Case cases[] = {
      {"shown as characters", k1252, "K\xF6ln \x80 \x84ja\x93", U"", {kKeyEsc}, "Köln € „ja“",
       std::nullopt, 0},
      {"a typed umlaut is saved in 1252", k1252, "K\xF6ln", U"", {0x81, kKeyCtrlW}, "üKöln",
       "\xFCK\xF6ln", 0},
      {"a typed euro sign is saved in 1252", k1252, "ab", U"€", {kKeyCtrlW}, "€ab", "\x80" "ab", 0},
      {"a frame character has no 1252 byte", k1252, "ab", U"", {0xC9, 'x', kKeyCtrlW}, "xab", "xab",
       1},
      {"an undefined byte locks the text", k1252, "10 \x81", U"", {'x', kKeyDel, kCtrlY, kKeyCtrlW},
       "10 ♦", std::nullopt, 3},
      {"141 LF stays a soft return", k1252, "ab \x8d\ncd", U"", {kKeyCtrlW}, "ab|cd", std::nullopt, 0},
      {"an edit stores no soft return", k1252, "ab \x8d\ncd", U"", {'x', kKeyCtrlW}, "xab|cd",
       "xab cd", 0},
      {"what follows the end mark is not the text's", k1252, "K\xF6ln\x1a\x81", U"",
       {0x81, kKeyCtrlW}, "üKöln", "\xFCK\xF6ln", 0},
      {"a lone 141 has no 1252 character", k1252, "ab\x8d" "cd", U"", {'x', kKeyCtrlW}, "ab♦cd",
       std::nullopt, 1},
      {"a character without a 1252 byte", k1252, "ab", U"Ж", {'x', kKeyCtrlW}, "xab", "xab", 1},
      {"Cyrillic in 1251", CodePage::k1251, "\xC4\xE0", U"Ж", {kKeyCtrlW}, "ЖДа", "\xC6\xC4\xE0", 0},
      {"UTF-8 by characters", CodePage::kUtf8, "K\xC3\xB6ln", U"€", {kKeyEnd, 0x81, kKeyCtrlW},
       "€Kölnü", "\xE2\x82\xAC" "K\xC3\xB6ln\xC3\xBC", 0},
      {"UTF-8 with a soft return and a 141 inside a sequence", CodePage::kUtf8,
       "\xC4\x8D \x8d\ncd", U"x", {kKeyCtrlW}, "xč|cd", "x\xC4\x8D cd", 0},
      {"malformed UTF-8 locks the text", CodePage::kUtf8, "K\xF6ln", U"x", {kKeyCtrlW}, "K♦ln",
       std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMemo(c.memo);
    // Set before Edit, because the editor turns the bytes into characters when it loads them.
    DbSetCodePage(c.page, CodePageSource::kCommandLine);
    const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
    // The counter runs on from case to case, so only the difference counts.
    const uint32_t bells = OutBellCountForTest();
    TypeChars(c.typed);
    Press(c.keys);
    Edit();
    // Read as UTF-8 because code page 437 has no € and no Cyrillic letters.
    EXPECT_EQ(c.rows, WindowRows(&Utf8At));
    EXPECT_EQ(c.bells, OutBellCountForTest() - bells);
    if (c.saved) {
      EXPECT_EQ(*c.saved, DbMemoText("NOTIZ"));
    } else {
      EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
    }
    UiMemoEditEnd();
    DbClose();
  }
}

// On a table that may only be read the memo is only shown: a key that would change or
// store it rings the bell (and says why), the moves move, nothing is written.
TEST_F(MemoEditTest, AMemoOfATableThatMayOnlyBeReadRefusesChanges) {
  OpenMemo("eins\r\nzwei");
  // Only the work area is marked, not the file on disk, so the refusal has to come from the
  // program and not from the operating system.
  DbCurrent()->read_only = true;
  const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
  const uint32_t bells = OutBellCountForTest();
  Press({'x', kKeyDown, kKeyDel, kKeyNoForm, kKeyEnter, kKeyCtrlW, kKeyEsc});
  Edit(0);
  // Only the sum is checked: the seven keys together ring four times, and Down is among those that
  // stay silent.
  EXPECT_EQ(4u, OutBellCountForTest() - bells);
  EXPECT_EQ("eins|zwei", WindowRows());
  EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
}

// Kept outside the test because the hot key's handler captures nothing; the handler opens the file
// and the test body closes it.
int g_blocker = -1;

TEST_F(MemoEditTest, AFailedSaveKeepsFileFieldAndTheEditedText) {
  OpenMemo("alt");
  const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
  // A hot key opens the memo file as another user would: the save cannot open it.
  KbdSetKey(-1, []() -> int16_t {
    // Reading and denying others nothing is still enough to make the save's own open fail.
    g_blocker = FileOpen("M.DBT", kOpenRead, ShareMode::kDenyNone, false);
    return 0;
  });
  // The hot key comes after the text: pressed earlier, it would not test a save of edited text.
  // Code -1 in KbdSetKey is the key typed as kKeyF1 + 1.
  Press(Keys("neu") + std::vector<RawKey>{kKeyF1 + 1, kKeyCtrlW});
  Edit();
  KbdSetKey(-1, nullptr);
  EXPECT_EQ(RuntimeError::kOpenFailed, RtStatus());
  EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
  EXPECT_EQ("         1", DbFieldGet("NOTIZ"));
  FileClose(g_blocker);
  // Cleared so that the status checked below is that of the second edit.
  RtSetStatus(RuntimeError::kNone);
  // The same memo again: the edited text is still there and now reaches the file.
  Press({kKeyCtrlW});
  // No UiMemoEditEnd stands between the two edits; it would drop the typed text, and Ctrl-W would
  // find nothing to save.
  Edit();
  EXPECT_EQ(RuntimeError::kNone, RtStatus());
  EXPECT_EQ("neualt", DbMemoText("NOTIZ"));
}

TEST_F(MemoEditTest, AMemoFileThatCannotBeOpenedEditsNothing) {
  OpenMemo("alt");
  // Opened before the edit, so here loading already fails, unlike in the test above, where only
  // the save does.
  const int holder = FileOpen("M.DBT", kOpenRead, ShareMode::kDenyNone, false);
  Press({'x', kKeyCtrlW});
  Edit();
  FileClose(holder);
  // Unlike a failed save, a memo that cannot be loaded leaves no error status.
  EXPECT_EQ(RuntimeError::kNone, RtStatus());
  EXPECT_EQ(2, platform::KeyScriptRemaining()) << "no key was read";
  // The unread keys would otherwise be taken by whatever reads the script next.
  platform::KeyScriptClear();
  EXPECT_EQ("alt", DbMemoText("NOTIZ"));
}

TEST_F(MemoEditTest, AFieldThatIsNoMemoEditsNothing) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NOTIZ", 'M', 10}, {"NAME", 'C', 10}};
  // NAME holds the same characters as a reference to block 1, so only its type C tells it from a
  // memo field.
  spec.records = {"          1         1"};
  Write("M.DBF", spec);
  WriteBytes(Path("M.DBT"), BuildMemo({"alt"}));
  DbOpen("M");
  const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
  Press({'x', kKeyCtrlW});
  EXPECT_EQ(1, UiMemoEdit(10, 2, 22, 77, "NAME", 1));
  EXPECT_EQ(2, platform::KeyScriptRemaining()) << "no key was read";
  platform::KeyScriptClear();
  EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
}

TEST_F(MemoEditTest, ARectangleWithoutRoomEditsNothing) {
  struct Rect {
    int32_t top, left, bottom, right;
  };
  // In turn: the bottom lies above the top, the right edge lies left of the left one, the window
  // starts at column 80, and it starts at row 25. The last two lie just outside a screen of 80
  // columns and 25 rows counted from 0.
  const Rect rects[] = {{10, 2, 9, 77}, {10, 20, 22, 19}, {10, 80, 22, 90}, {25, 2, 30, 77}};
  OpenMemo("alt");
  for (const Rect& r : rects) {
    SCOPED_TRACE(std::to_string(r.top) + "," + std::to_string(r.left));
    Press({'x', kKeyCtrlW});
    EXPECT_EQ(1, UiMemoEdit(r.top, r.left, r.bottom, r.right, "NOTIZ", 1));
    EXPECT_EQ(2, platform::KeyScriptRemaining()) << "no key was read";
    platform::KeyScriptClear();
  }
  EXPECT_EQ("alt", DbMemoText("NOTIZ"));
}

TEST_F(MemoEditTest, ADamagedHeaderDoesNotGrowTheFile) {
  OpenMemo(std::nullopt);
  std::vector<uint8_t> bytes = ReadBytes(Path("M.DBT"));
  // The number is stored lowest byte first, so 0x40 in the fourth byte alone gives 0x40000000.
  bytes[0] = 0x00;
  bytes[1] = 0x00;
  bytes[2] = 0x00;
  bytes[3] = 0x40;  // next free block 2^30: 512 GiB away
  WriteBytes(Path("M.DBT"), bytes);
  Press(Keys("neu") + std::vector<RawKey>{kKeyCtrlW});
  Edit();
  const std::vector<uint8_t> after = ReadBytes(Path("M.DBT"));
  // The new block is placed by the real length of the file, not by the header. With 1024 bytes
  // before, the text goes to block 2, the file grows to 1536 and the header then names 3 as the
  // next free block.
  EXPECT_EQ(bytes.size() + 512, after.size());
  EXPECT_EQ(bytes.size() / 512 + 1, U32At(after, 0));
  // Compares only the field's last character, which is enough while the block number has one
  // digit.
  EXPECT_EQ(std::to_string(bytes.size() / 512), DbFieldGet("NOTIZ").substr(10 - 1));
  EXPECT_EQ("neu", DbMemoText("NOTIZ"));
}

TEST_F(MemoEditTest, AMovedTextReachesItsOwnRecordWhenAHotKeyMovedThePointer) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NOTIZ", 'M', 10}};
  // Record 2 starts without a memo, so a block number written to the wrong record would show
  // there.
  spec.records = {"          1", "           "};
  Write("M.DBF", spec);
  WriteBytes(Path("M.DBT"), BuildMemo({"alt"}));
  DbOpen("M");
  KbdSetKey(-1, []() -> int16_t {
    DbGoTo(2);
    return 0;
  });
  // The pointer moves before the first character is typed. 600 + 3 characters do not fit into
  // block 1, so the text must move and the field be rewritten; a short text would keep its number
  // and prove nothing.
  Press(std::vector<RawKey>{kKeyF1 + 1} + Keys(Repeat("x", 600)) + std::vector<RawKey>{kKeyCtrlW});
  Edit();
  KbdSetKey(-1, nullptr);
  EXPECT_EQ(2u, DbRecNo()) << "the pointer stays where the hot key left it";
  EXPECT_EQ("          ", DbFieldGet("NOTIZ"));
  DbGoTo(1);
  EXPECT_EQ("         2", DbFieldGet("NOTIZ"));
  EXPECT_EQ(Repeat("x", 600) + "alt", DbMemoText("NOTIZ"));
}

// The text has no blanks and breaks every 70 characters: 3,145,728 characters make 44,939 lines.
// Loading must fail as a whole, before a key is read, and give back the part already held.
TEST_F(MemoEditTest, ATextLargerThanTheHeapSets43AndTouchesNothing) {
  OpenMemo(Repeat("x", 3 << 20));  // 45,000 lines: more than the heap's blocks hold
  const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
  Press({'a', kKeyCtrlW});
  Edit();
  EXPECT_EQ(RuntimeError::kOutOfMemory, RtStatus());
  EXPECT_EQ(2, platform::KeyScriptRemaining()) << "no key was read";
  platform::KeyScriptClear();
  EXPECT_EQ("", MemoEditCheckInvariants()) << "the text was released";
  EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
  EXPECT_EQ("         1", DbFieldGet("NOTIZ"));
}

TEST_F(MemoEditTest, AMemoGetEditsOnCtrlPgDnAndPutsTheScreenBack) {
  OpenMemo("alt");
  // The handler is installed for the whole program and taken out again at the end, so that other
  // tests run without it.
  UiMemoInstallGetHandler();
  GetOptions options;
  options.memo_window = "10,2,22,77";
  UiGet(1, 0, 'F', std::string_view("NOTIZ"), options);
  // Taken after the GET is set up and before the editor opens, since row 10 is the first row its
  // window covers.
  const std::string row_before = Row(10);
  Press({kKeyCtrlPgDn, 'x', kKeyCtrlW});
  UiRead(false);
  EXPECT_EQ("xalt", DbMemoText("NOTIZ"));
  EXPECT_EQ(row_before, Row(10)) << "the window's region is restored";
  // No UiMemoEditEnd is called before this check; the GET has to release the text by itself.
  EXPECT_EQ("", MemoEditCheckInvariants()) << "the text was released";
  UiSetMemoGetHandler(nullptr);
}

TEST_F(MemoEditTest, EveryReaderSeesTheSavedTextAtOnce) {
  OpenMemo("alt");
  const std::string grown = Repeat("neue Zeile ", 60);  // 660 characters: moves
  // Ctrl-Y empties the only line first, so the saved text is the new one alone.
  Press(std::vector<RawKey>{kCtrlY} + Keys(grown) + std::vector<RawKey>{kKeyCtrlW});
  Edit();
  UiMemoEditEnd();
  ASSERT_EQ("         2", DbFieldGet("NOTIZ"));
  std::string line;
  SetBlock().memo_width = 50;
  DbMemoLine(line, "NOTIZ");
  // This reader cuts at the width even inside a word: four times 11 characters are 44, and the
  // line ends with "neue Z".
  EXPECT_EQ(grown.substr(0, 50), line);
  SetBlock().memo_width = 70;
  Press({kKeyEsc});
  Edit();
  // Six repetitions are 66 characters and fit into a line of 70, so this part does not depend on
  // where the line wraps.
  EXPECT_EQ(grown.substr(0, 66), Row(10, 2, 66)) << "a second edit loads the new text";
  UiMemoEditEnd();
  DbPack();
  EXPECT_EQ(grown, DbMemoText("NOTIZ")) << "PACK copies the new text";
  // PACK writes the memos anew from block 1, so the number goes back from 2 to 1.
  EXPECT_EQ("         1", DbFieldGet("NOTIZ"));
}

TEST_F(MemoEditTest, MouseClicksMoveTheCursorAndTheRightButtonEnds) {
  MouseSetPresentForTest(true);
  MouseSet(true);
  OpenMemo("eins\r\nzwei\r\ndrei");
  const std::vector<uint8_t> before = ReadBytes(Path("M.DBT"));
  // Row 11, column 4 is the second line, third character of a window that starts at 10,2; X
  // therefore lands between "zw" and "ei".
  Click(platform::kMouseFlagLeftPressed, 11, 4);
  Pause();
  Type({'X'});
  Pause();
  // The right button ends the edit even outside the window, and like Esc without saving: the
  // screen shows the X, the file does not.
  Click(platform::kMouseFlagRightPressed, 0, 0);
  Edit();
  EXPECT_EQ("eins|zwXei|drei", WindowRows());
  EXPECT_EQ(before, ReadBytes(Path("M.DBT")));
  EXPECT_EQ("", MemoEditCheckInvariants());
}

struct ScrollCase {
  const char* name;
  std::vector<RawKey> keys;
  int typed_line;  // the line (from 0) where 'X' lands
  int top_line;    // the line shown on the window's first row
};

TEST_F(MemoEditTest, PagesAndJumpsScrollTheWindow) {
  const ScrollCase cases[] = {
      {"PgDn moves by rows - 1", {kKeyPgDn}, 12, 12},
      {"PgDn twice", {kKeyPgDn, kKeyPgDn}, 24, 24},
      {"PgUp after PgDn", {kKeyPgDn, kKeyPgUp}, 0, 0},
      {"Ctrl-End goes to the last row", {kKeyCtrlEnd}, 12, 0},
      {"Down past the last row scrolls by one", std::vector<RawKey>(13, kKeyDown), 13, 1},
      {"Ctrl-PgDn shows the last line on the last row", {kKeyCtrlPgDn}, 29, 17},
      {"Ctrl-PgUp goes back to the first line", {kKeyCtrlPgDn, kKeyCtrlPgUp}, 0, 0},
  };
  std::string memo;
  for (int i = 0; i < 30; ++i) memo += (i ? "\r\n" : "") + std::string("Zeile ") + std::to_string(i);
  for (const ScrollCase& c : cases) {
    SCOPED_TRACE(c.name);
    OpenMemo(memo);
    Press(c.keys + std::vector<RawKey>{'X', kKeyCtrlW});
    Edit();
    EXPECT_EQ("", MemoEditCheckInvariants());
    std::string top_row = Row(10, 2, 76);
    top_row.erase(top_row.find_last_not_of(' ') + 1);
    // The X shows on the first row only when the cursor's line is also the top line; otherwise
    // that row is unchanged.
    EXPECT_EQ(std::string(c.top_line == c.typed_line ? "X" : "") + "Zeile " + std::to_string(c.top_line),
              top_row);
    const std::string text = DbMemoText("NOTIZ");
    // The closing CR keeps "Zeile 1" from matching "Zeile 12"; the one added to the text lets the
    // last line, which has no line end, match too.
    EXPECT_NE(std::string::npos, (text + "\r").find("XZeile " + std::to_string(c.typed_line) + "\r"))
        << text;
    UiMemoEditEnd();
    DbClose();
  }
}

}  // namespace
}  // namespace zemlak::testing
