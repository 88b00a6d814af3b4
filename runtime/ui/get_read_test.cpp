// READ over several GETs: movement, checks, messages, fields of a table, nesting.
#include "runtime/ui/get_read.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/core/settings.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/menu.h"
#include "runtime/output/output.h"
#include "runtime/output/output_testing.h"
#include "runtime/screen/color.h"
#include "runtime/screen/box.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {
namespace {

class GetReadTest : public UiTest {
 protected:
  // Two text variables in GETs on rows 1 and 2.
  void TwoGets() {
    UiGet(1, 0, 'C', &first_);
    UiGet(2, 0, 'C', &second_);
  }
  // KUNDEN.DBF: NAME C10, BETRAG N8.2, DATUM D, AKTIV L; two records.
  void OpenCustomers() {
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 10}, {"BETRAG", 'N', 8, 2}, {"DATUM", 'D', 8}, {"AKTIV", 'L', 1}};
    // In the first record a blank deletion mark comes first, then the fields follow without
    // separators: 12.50 runs straight into the date 19921224 and the logical T.
    spec.records = {" M\x81ller       12.5019921224T", " Schulz      -3.0020010101F"};
    DbOpen(Write("KUNDEN.DBF", spec));
  }
  // The GETs hold pointers to these strings, so they are members that outlive each READ. Their
  // repeated letters give the same result in insert and overwrite mode: x typed at the start makes
  // xaaa either way.
  std::string first_ = "aaaa";
  std::string second_ = "bbbb";
};

// One run over both GETs: the keys typed, the two values afterwards and the exit code. That code
// is the ending key's code, plus 256 if anything changed.
struct MoveCase {
  const char* name;
  std::vector<RawKey> keys;
  std::string_view first, second;
  uint16_t exit_code;
};

TEST_F(GetReadTest, MovesBetweenGets) {
  // Enter after a change gives 16 + 256 = 272, and PgDn gives 7 + 256 = 263. In the Esc case y is
  // dropped, yet the change in the first GET still counts: 12 + 256 = 268. Typing 1234 fills all
  // four positions, so q lands in the second GET.
  const std::vector<MoveCase> cases = {
      {"Enter to the second, Enter accepts", {'x', kKeyEnter, 'y', kKeyEnter}, "xaaa", "ybbb", 272},
      {"Up in the first accepts", {kKeyUp}, "aaaa", "bbbb", 4},
      {"Down then Down accepts", {kKeyDown, kKeyDown}, "aaaa", "bbbb", 5},
      {"Up goes back", {kKeyDown, kKeyUp, 'z', kKeyPgDn}, "zaaa", "bbbb", 263},
      {"typed past the end moves on", {'1', '2', '3', '4', 'q', kKeyCtrlW}, "1234", "qbbb", 270},
      {"Esc in the second keeps the first", {'x', kKeyEnter, 'y', kKeyEsc}, "xaaa", "bbbb", 268},
      {"Left at the first position accepts", {kKeyLeft}, "aaaa", "bbbb", 15},
      {"Right past the last GET accepts",
       {kKeyDown, kKeyRight, kKeyRight, kKeyRight, kKeyRight},
       "aaaa",
       "bbbb",
       1},
      {"Ctrl-Home accepts", {kKeyCtrlHome}, "aaaa", "bbbb", 33},
      {"Ctrl-PgUp accepts", {kKeyCtrlPgUp}, "aaaa", "bbbb", 34},
      {"Ctrl-PgDn accepts", {kKeyCtrlPgDn}, "aaaa", "bbbb", 35},
      {"Backspace stays in the field", {kKeyBackspace, 'k', kKeyCtrlEnd}, "kaaa", "bbbb", 270},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round wrote into both strings, so each case starts from fresh values.
    first_ = "aaaa";
    second_ = "bbbb";
    TwoGets();
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(c.first, first_);
    EXPECT_EQ(c.second, second_);
    EXPECT_EQ(c.exit_code, ReadExitCode());
    EXPECT_EQ(KbdToInkey(c.keys.back()), KbdLastKey());
    // An empty queue shows that the READ ended at the last key of the case and not before it.
    EXPECT_FALSE(KbdKeyAvailable());
    EXPECT_EQ(nullptr, ReadCurrentGet());
  }
}

TEST_F(GetReadTest, ReadWithoutGetsWaitsForOneKey) {
  // The x has no code of its own and gives 0 here, whereas an edit ended by such a key gives 15.
  const std::pair<RawKey, uint16_t> cases[] = {{'x', 0}, {kKeyUp, 4}, {kKeyEnter, 16}};
  for (const auto& [key, code] : cases) {
    SCOPED_TRACE(key);
    // The z waits behind the key under test to show that the READ takes exactly one.
    Type({key, 'z'});
    EXPECT_EQ(0, UiRead(false));
    EXPECT_EQ(code, ReadExitCode());
    EXPECT_EQ(KbdToInkey(key), KbdLastKey());
    EXPECT_EQ('z', KbdGetKey());
  }
}

TEST_F(GetReadTest, MenuChosenByHotLetterSetsTheExitCode) {
  struct Case {
    RawKey key;
    int32_t choice;
    uint16_t exit_code;  // Enter leaves the code of the READ before the menu
  };
  // The letter n picks the second prompt and the menu hands over 15. Enter picks the first and
  // leaves the 4 set by the READ before it.
  const Case cases[] = {{'n', 2, 15}, {kKeyEnter, 1, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Type({kKeyUp});
    UiRead(false);  // a READ without GETs ended by Up: exit code 4
    MenuPrompt(1, 1, "#Ja", "");
    MenuPrompt(2, 1, "#Nein", "");
    Type({c.key});
    EXPECT_EQ(c.choice, MenuTo(1));
    EXPECT_EQ(c.exit_code, ReadExitCode());
  }
}

// Checks and hot keys are plain function pointers, so their lambdas cannot capture anything. What
// they see or count goes through these globals, which a test resets before using them.
int16_t g_when_calls = 0;
int16_t g_valid_calls = 0;
std::string g_seen_row;
std::string g_inner = "iiii";

TEST_F(GetReadTest, PreconditionSkipsTheNextGet) {
  std::string third = "cccc";
  g_when_calls = 0;
  UiGet(1, 0, 'C', &first_);
  GetOptions never;
  never.when = []() -> int16_t {
    ++g_when_calls;
    return 0;
  };
  UiGet(2, 0, 'C', &second_, never);
  UiGet(3, 0, 'C', &third);
  // Enter leaves the first GET, the second refuses, and x lands in the third. The last Enter
  // accepts because no GET follows.
  Type({kKeyEnter, 'x', kKeyEnter});
  UiRead(false);
  EXPECT_EQ(1, g_when_calls);
  EXPECT_EQ("bbbb", second_);
  EXPECT_EQ("xccc", third);

  // Skipping the last GET accepts the READ.
  UiGet(1, 0, 'C', &first_);
  UiGet(2, 0, 'C', &second_, never);
  Type({'y', kKeyEnter});
  UiRead(false);
  EXPECT_EQ("yaaa", first_);
  // The counter was not reset between the two parts: one call from each READ makes 2.
  EXPECT_EQ(2, g_when_calls);
}

OutSettings g_seen_output;

// While a READ edits, ? output reaches the console only; afterwards the switches and
// the colours are as before.
TEST_F(GetReadTest, OutputIsConsoleOnlyDuringTheReadAndComesBack) {
  OutSettings& out = OutSettingsBlock();
  // Every switch starts opposite to what a READ sets, so each must flip during the edit and flip
  // back afterwards.
  out.print = 1;
  out.alternate = 1;
  out.extra = 1;
  out.console = 0;
  const uint8_t standard = WinCurrent()->colors.standard;
  GetOptions options;
  options.valid = []() -> int16_t {
    // VALID runs inside the READ, which makes it the place to take a copy of the switches in force
    // there. The colour it sets must not outlast the READ.
    g_seen_output = OutSettingsBlock();
    ScrSetColor("GR+/R");
    return 1;
  };
  UiGet(1, 0, 'C', &first_, options);
  // UiGet switches to console-only output as well, but only for its own duration.
  EXPECT_EQ(0, out.console);
  Type({'x', kKeyEnter});
  UiRead(false);
  EXPECT_EQ(1, g_seen_output.console);
  EXPECT_EQ(0, g_seen_output.print);
  EXPECT_EQ(0, g_seen_output.alternate);
  EXPECT_EQ(0, g_seen_output.extra);
  EXPECT_EQ(1, out.print);
  EXPECT_EQ(1, out.alternate);
  EXPECT_EQ(1, out.extra);
  EXPECT_EQ(0, out.console);
  EXPECT_EQ(standard, WinCurrent()->colors.standard);
}

TEST_F(GetReadTest, ValidationFailureRestoresAndShowsTheError) {
  g_valid_calls = 0;
  g_seen_row.clear();
  GetOptions options;
  // Refuses the first value and accepts the second.
  options.valid = []() -> int16_t { return ++g_valid_calls > 1 ? 1 : 0; };
  options.error_message = "Falsch!";
  UiGet(1, 0, 'C', &first_, options);
  // F2 is pressed while the error shows; its hot key looks at the last row.
  KbdSetKey(-1, []() -> int16_t {
    g_seen_row = Row(24, 0, 7);
    return 1;
  });
  // Taken before the READ, to show later that the error text was removed from the row.
  const std::string last_row = Row(24);
  // F2 appears as kKeyF1 + 1 among the raw keys and as -1 in KbdSetKey. The first Enter stores x
  // and VALID refuses it; F2 arrives while the error is on show; y then goes to the editor, which
  // has the old text back.
  Type({'x', kKeyEnter, kKeyF1 + 1, 'y', kKeyEnter});
  const uint32_t bells = OutBellCountForTest();
  UiRead(false);
  EXPECT_EQ("Falsch!", g_seen_row);
  EXPECT_EQ(2, g_valid_calls);
  EXPECT_EQ("yaaa", first_);
  // One refusal, one bell.
  EXPECT_EQ(bells + 1, OutBellCountForTest());
  EXPECT_EQ(last_row, Row(24));
}

TEST_F(GetReadTest, RangeCheckRejectsAndEditsAgain) {
  double amount = 5;
  GetOptions options = WithTemplate("999");
  options.range_low = 1;
  options.range_high = 10;
  UiGet(1, 0, 'N', &amount, options);
  // The two nines make a number above 10, so the first Enter is refused and 5 comes back. The 7
  // lies between 1 and 10 and is accepted.
  Type({'9', '9', kKeyEnter, '7', kKeyEnter});
  const uint32_t bells = OutBellCountForTest();
  UiRead(false);
  EXPECT_EQ(7, amount);
  EXPECT_EQ(bells + 1, OutBellCountForTest());
}

TEST_F(GetReadTest, MessageShowsOnTheLastRowWhileEditing) {
  g_seen_row.clear();
  GetOptions options;
  options.message = "Hilfe";
  UiGet(1, 0, 'C', &first_, options);
  // The hot key reads the row in the middle of the edit, the only time the message is on the
  // screen. The edit then goes on until Enter.
  KbdSetKey(-1, []() -> int16_t {
    g_seen_row = Row(24, 0, 5);
    return 0;
  });
  const std::string last_row = Row(24);
  Type({kKeyF1 + 1, kKeyEnter});
  UiRead(false);
  EXPECT_EQ("Hilfe", g_seen_row);
  EXPECT_EQ(last_row, Row(24));
}

TEST_F(GetReadTest, HotKeyRunsANestedRead) {
  TwoGets();
  KbdSetKey(-1, []() -> int16_t {
    // This GET is newer than the running READ's list, so it gets a list of its own and the outer
    // one waits on the stack.
    UiGet(10, 0, 'C', &g_inner);
    UiRead(false);
    return 0;
  });
  g_inner = "iiii";
  // Enter moves to the second GET and F2 starts the inner READ there. n and Enter belong to the
  // inner field; o and the last Enter go to the second outer GET, where the user left off.
  Type({kKeyEnter, kKeyF1 + 1, 'n', kKeyEnter, 'o', kKeyEnter});
  UiRead(false);
  EXPECT_EQ("niii", g_inner);
  EXPECT_EQ("aaaa", first_);
  EXPECT_EQ("obbb", second_);
  // The outer list is back and released: a new GET starts a fresh list.
  UiGet(1, 0, 'C', &first_);
  Type({'p', kKeyEnter});
  UiRead(false);
  EXPECT_EQ("paaa", first_);
}

TEST_F(GetReadTest, KeptGetsServeTheNextRead) {
  TwoGets();
  Type({'x', kKeyPgDn});
  // Keeps both GETs after x has been stored as xaaa.
  UiRead(true);
  first_ = "cccc";  // changed behind the kept GET: the next READ shows it again
  // The first GET now shows cccc, so y makes yccc. It takes two Enters to finish because the
  // second GET was kept as well.
  Type({'y', kKeyEnter, kKeyEnter});
  UiRead(false);
  EXPECT_EQ("yccc", first_);
  EXPECT_EQ("yccc", Row(1, 0, 4));
  // Released now: a READ without GETs only takes one key.
  Type({'q'});
  UiRead(false);
  EXPECT_EQ("yccc", first_);
}

TEST_F(GetReadTest, ClearDropsTheGets) {
  TwoGets();
  // This reaches the clear function that the first UiGet registered. The list is then empty, so
  // the READ just takes the q and reports 0.
  SetClear(2);
  Type({'q'});
  UiRead(false);
  EXPECT_EQ("aaaa", first_);
  EXPECT_EQ(0, ReadExitCode());
}

TEST_F(GetReadTest, NegativePositionFollowsTheCursor) {
  WinSetPos(3, 4);
  // Any negative value selects the cursor position. The row stays 3 and the column becomes 4 + 1 =
  // 5.
  UiGet(-1, -2, 'C', &first_);
  EXPECT_EQ("aaaa", Row(3, 5, 4));
  // No READ follows that would release the GET.
  UiClearGets();
}

TEST_F(GetReadTest, FieldGetsWriteThroughReplace) {
  OpenCustomers();
  UiGet(1, 0, 'F', std::string_view("NAME"));
  UiGet(2, 0, 'F', std::string_view("BETRAG"));
  UiGet(3, 0, 'F', std::string_view("DATUM"));
  // Field names are found whatever their case.
  UiGet(4, 0, 'F', std::string_view("aktiv"));
  EXPECT_EQ("M\x81ller    ", Row(1, 0, 10));
  EXPECT_EQ("   12.50", Row(2, 0, 8));
  EXPECT_EQ("24.12.92", Row(3, 0, 8));
  EXPECT_EQ("T", Row(4, 0, 1));
  // Overwrite mode; the amount fills its last decimal and moves on by itself.
  Type({kKeyIns, 'K', kKeyEnter, '7', '.', '2', '5', '0', '1', kKeyEnter, 'N'});
  UiRead(false);
  // N fills the only position of AKTIV, so the READ ends by typing past the end. That gives
  // exactly 256, with no key code added.
  EXPECT_EQ(256, ReadExitCode());
  EXPECT_FALSE(KbdKeyAvailable());
  EXPECT_EQ("K\x81ller    ", DbFieldGet("NAME"));
  EXPECT_EQ("    7.25", DbFieldGet("BETRAG"));
  // Typing 01 over the day turns 24.12.92 into 01.12.92. The two-digit year is read as the one
  // nearest the old date, hence 1992.
  EXPECT_EQ("19921201", DbFieldGet("DATUM"));
  EXPECT_EQ("F", DbFieldGet("AKTIV"));
  const std::string path = Path("KUNDEN.DBF");
  // Closing comes first so that the file on disk holds the changes when its bytes are read.
  DbCloseAll();
  const std::string bytes = AsText(ReadBytes(path));
  EXPECT_NE(std::string::npos, bytes.find(" K\x81ller        7.2519921201F"));
  EXPECT_NE(std::string::npos, bytes.find(" Schulz      -3.0020010101F"));
}

TEST_F(GetReadTest, UnchangedFieldIsNotRewritten) {
  OpenCustomers();
  UiGet(1, 0, 'F', std::string_view("BETRAG"));
  UiGet(2, 0, 'F', std::string_view("NAME"));
  Type({kKeyEnter, kKeyEnter});
  UiRead(false);
  // Enter still passes each value through GetAssign, but an equal value is neither written to the
  // record nor counted as a change.
  EXPECT_FALSE(DbCurrent()->dirty);
  EXPECT_FALSE(UiUpdated());
}

TEST_F(GetReadTest, MissingFieldIsFatal) {
  OpenCustomers();
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([] { UiGet(1, 0, 'F', std::string_view("NOPE")); }));
}

TEST_F(GetReadTest, SayShowsFieldsOfTheCurrentRecord) {
  OpenCustomers();
  // The field reader must show the same texts as a GET on the field, also when the name carries an
  // alias.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"BETRAG", "   12.50"}, {"kunden->name", "M\x81ller    "}, {"DATUM", "24.12.92"}, {"AKTIV", "T"}};
  for (const auto& [name, shown] : cases) {
    SCOPED_TRACE(name);
    ScrSay(5, 0, 'F', name);
    EXPECT_EQ(shown, Row(5, 0, static_cast<int>(shown.size())));
  }
  EXPECT_EQ(RuntimeError::kNoField, FatalCode([] { ScrSay(5, 0, 'F', std::string_view("NOPE")); }));
}

TEST_F(GetReadTest, FieldAtEndOfFileShowsBlanks) {
  OpenCustomers();
  DbGoTo(kDbBottom);
  // One step beyond the last record leaves no current record, so the GET shows ten blanks for the
  // ten characters of NAME.
  DbSkip(1);
  ASSERT_TRUE(DbEof());
  UiGet(1, 0, 'F', std::string_view("NAME"));
  EXPECT_EQ(std::string(10, ' '), Row(1, 0, 10));
  Type({'x', kKeyEnter});
  UiRead(false);
  // The x was typed and accepted, yet no record was there to take it.
  EXPECT_FALSE(DbCurrent()->dirty);
}

TEST_F(GetReadTest, SayShowsValuesThroughPictures) {
  struct Case {
    char type;
    SayValue value;
    std::string_view picture;
    std::string_view shown;
  };
  // Under "@X 999" the number -5 fills three positions as " -5" and the letters put " S" behind
  // it. The integer has no picture, so 42 is set to the right of a field ten columns wide.
  const Case cases[] = {
      {'N', 1234.5, "9,999.99", "1,234.50"},
      {'N', -5.0, "@X 999", " -5 S"},
      {'C', std::string_view("abc"), "@!", "ABC"},
      {'I', int32_t{42}, "", "        42"},
      {'C', std::string_view("24.12.1992"), "99.99.9999", "24.12.1992"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    SayOptions options;
    if (!c.picture.empty()) options.picture = c.picture;
    ScrSay(7, 3, c.type, c.value, options);
    EXPECT_EQ(c.shown, Row(7, 3, static_cast<int>(c.shown.size())));
  }
}

bool g_memo_entered = false;
RawKey g_memo_first_key = 0;

TEST_F(GetReadTest, MemoGetsGoToTheMemoHandler) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NOTIZ", 'M', 10}};
  // After the deletion mark the memo field holds a block number as text, here block 1 of the DBT
  // file written below.
  spec.records = {"          1"};
  Write("M.DBF", spec);
  WriteBytes(Path("M.DBT"), BuildMemo({"Notiz"}));
  DbOpen("M");
  UiSetMemoGetHandler(nullptr);
  UiGet(1, 0, 'F', std::string_view("NOTIZ"));
  EXPECT_EQ(RuntimeError::kNoMemoHandler, FatalCode([] { UiRead(false); }));
  // The failed READ did not get as far as releasing its GET, so it is dropped by hand.
  UiClearGets();

  UiSetMemoGetHandler([](GetItem& get, bool entered) -> RawKey {
    g_memo_entered = entered;
    // Reading a key here shows whether READ has put Ctrl-PgDn in front of the typed ones.
    g_memo_first_key = KbdGetKey();
    EXPECT_EQ(ValueType::kMemo, get.type);
    return kKeyEnter;
  });
  GetOptions options;
  options.memo_window = "1,1,10,40";
  options.memo_auto_open = true;
  // Auto-open queues Ctrl-PgDn only when the READ comes to the memo from another GET.
  UiGet(1, 0, 'F', std::string_view("NOTIZ"), options);
  Type({'x'});
  UiRead(false);
  // The memo is the first GET and was not reached from another one. Nothing is queued, and the
  // handler gets the typed x.
  EXPECT_FALSE(g_memo_entered);
  EXPECT_EQ('x', g_memo_first_key);
  UiGet(1, 0, 'C', &first_);
  UiGet(2, 0, 'F', std::string_view("NOTIZ"), options);
  // This Enter ends the text GET. The handler then takes the queued Ctrl-PgDn and returns Enter
  // itself, which accepts the READ.
  Type({kKeyEnter});
  UiRead(false);
  EXPECT_TRUE(g_memo_entered);
  EXPECT_EQ(kKeyCtrlPgDn, g_memo_first_key);
  // Plain 16 without the 256, as no value changed.
  EXPECT_EQ(kReadEnter, ReadExitCode());
  UiSetMemoGetHandler(nullptr);
}

}  // namespace
}  // namespace zemlak::testing
