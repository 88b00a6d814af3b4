// What READ writes back: date GETs keep their century (unchanged dates keep their
// bytes, two-digit years are read near the date they replace), and fields padded with
// zero bytes edit as blanks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/platform.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/ui_test_support.h"
#include "runtime/values/date.h"

namespace zemlak::testing {
namespace {

struct DateGetCase {
  const char* name;
  bool century;
  std::string_view stored;
  std::vector<RawKey> keys;
  std::string_view expected;
};

std::vector<DateGetCase> DateGetCases() {
  return {
      {"day typed over a date of this century",
       false,
       "20260105",
       {'0', '6', kKeyEnter},
       "20260106"},
      {"unchanged date of another century", false, "18240305", {kKeyEnter}, "18240305"},
      {"rejected date, then accepted unchanged",
       false,
       "20240305",
       {'3', '2', kKeyEnter, kKeyEnter},
       "20240305"},
      {"rejected date keeps another century",
       false,
       "18240305",
       {'3', '2', kKeyEnter, kKeyEnter},
       "18240305"},
      {"abandoned after a rejected date",
       false,
       "20240305",
       {'3', '2', kKeyEnter, kKeyEsc},
       "20240305"},
      {"year typed near the replaced date",
       false,
       "19990101",
       {kKeyRight, kKeyRight, kKeyRight, kKeyRight, '0', '5'},
       "20050101"},
      {"year typed near a date of another century",
       false,
       "18240305",
       {kKeyRight, kKeyRight, kKeyRight, kKeyRight, '3', '0'},
       "18300305"},
      {"century on: four digits as typed",
       true,
       "20260105",
       {'0', '5', '0', '3', '1', '8', '2', '4'},
       "18240305"},
      {"century on: day typed", true, "20260105", {'0', '6', kKeyEnter}, "20260106"},
  };
}

// The year `offset` years from today and the keys that type 05.03 and its last two
// digits into a blank date.
struct NearToday {
  std::string expected;
  std::vector<RawKey> keys;
};
NearToday TypedNearToday(int offset) {
  const int year = DateYear(DateToday()) + offset;
  const std::string digits = std::to_string(year % 100 + 100).substr(1);
  return {std::to_string(year) + "0305",
          {'0', '5', '0', '3', static_cast<RawKey>(digits[0]), static_cast<RawKey>(digits[1])}};
}

class GetValueTest : public UiTest {
 protected:
  // TERMINE.DBF: NAME C8, DATUM D; one record holding `date`.
  std::string WriteDates(std::string_view date) {
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 8}, {"DATUM", 'D', 8}};
    spec.records = {" Meier   " + std::string(date)};
    return Write("TERMINE.DBF", spec);
  }
  // The first record's bytes (flag first) as the file holds them; header of three
  // 32-byte blocks and the terminator.
  static std::string StoredRecord(const std::string& path) {
    return AsText(ReadBytes(path)).substr(32 * 3 + 1, 1 + 8 + 8);
  }
};

TEST_F(GetValueTest, DateFieldGetsKeepTheirCentury) {
  for (const DateGetCase& c : DateGetCases()) {
    SCOPED_TRACE(c.name);
    SetBlock().century = c.century;
    const std::string path = WriteDates(c.stored);
    DbOpen(path);
    UiGet(1, 0, 'F', std::string_view("DATUM"));
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_FALSE(KbdKeyAvailable());
    DbCloseAll();
    EXPECT_EQ(" Meier   " + std::string(c.expected), StoredRecord(path));
  }
}

TEST_F(GetValueTest, DateVariableGetsKeepTheirCentury) {
  for (const DateGetCase& c : DateGetCases()) {
    SCOPED_TRACE(c.name);
    SetBlock().century = c.century;
    std::string value(c.stored);
    UiGet(1, 0, 'D', &value);
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_FALSE(KbdKeyAvailable());
    EXPECT_EQ(c.expected, value);
  }
}

TEST_F(GetValueTest, BlankDatesTakeTheYearNearestToToday) {
  for (int offset : {0, -27, 40, -40}) {
    SCOPED_TRACE(offset);
    const NearToday typed = TypedNearToday(offset);
    const std::string path = WriteDates(kEmptyDate);
    DbOpen(path);
    UiGet(1, 0, 'F', std::string_view("DATUM"));
    for (RawKey k : typed.keys) Type({k});
    UiRead(false);
    DbCloseAll();
    EXPECT_EQ(" Meier   " + typed.expected, StoredRecord(path));

    std::string value(kEmptyDate);
    UiGet(1, 0, 'D', &value);
    for (RawKey k : typed.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(typed.expected, value);
  }
}

TEST_F(GetValueTest, UnchangedDateIsNotRewritten) {
  DbOpen(WriteDates("18240305"));
  UiGet(1, 0, 'F', std::string_view("DATUM"));
  EXPECT_EQ("05.03.24", Row(1, 0, 8));
  Type({kKeyEnter});
  UiRead(false);
  EXPECT_FALSE(DbCurrent()->dirty);
  EXPECT_EQ("18240305", DbFieldGet("DATUM"));
}

struct NulFieldCase {
  const char* name;
  std::vector<RawKey> keys;
  std::string_view shown;   // the GET after the keys
  std::string_view stored;  // NAME in the file afterwards
};

TEST_F(GetValueTest, ZeroBytesInFieldsEditAsBlanks) {
  const std::string padded("Meier\0\0\0", 8);
  const std::vector<NulFieldCase> cases = {
      {"left unchanged", {kKeyEnter}, "Meier   ", padded},
      {"typed after the name",
       {kKeyRight, kKeyRight, kKeyRight, kKeyRight, kKeyRight, 'X', 'Y', kKeyEnter},
       "MeierXY ",
       "MeierXY "},
      {"typed over the first letter", {kKeyDel, 'N', kKeyEnter}, "Neier   ", "Neier   "},
  };
  for (const NulFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 8}, {"DATUM", 'D', 8}};
    spec.records = {" " + padded + "20260105"};
    const std::string path = Write("NULLEN.DBF", spec);
    DbOpen(path);
    UiGet(1, 0, 'F', std::string_view("NAME"));
    EXPECT_EQ("Meier   ", Row(1, 0, 8));
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(c.shown, Row(1, 0, 8));
    DbCloseAll();
    EXPECT_EQ(" " + std::string(c.stored) + "20260105",
              AsText(ReadBytes(path)).substr(32 * 3 + 1, 1 + 8 + 8));
  }
}

// On a network READ writes a field only under the temporary record lock: while another
// station holds the record nothing is written, NETERR is set and the pending code is
// 4002; otherwise the value is written and the lock given back.
TEST_F(GetValueTest, NetworkReadWritesFieldsUnderTheRecordLock) {
  struct Case {
    const char* name;
    const char* field;
    std::vector<RawKey> keys;
    bool held_elsewhere;
    std::string_view stored;  // the record's fields in the file afterwards
  };
  const std::vector<Case> cases = {
      {"text, record held elsewhere", "NAME", {'X', kKeyEnter}, true, "Meier   20260105"},
      {"date, record held elsewhere", "DATUM", {'0', '6', kKeyEnter}, true, "Meier   20260105"},
      {"text, record free", "NAME", {'X', kKeyEnter}, false, "XMeier  20260105"},
      {"date, record free", "DATUM", {'0', '6', kKeyEnter}, false, "Meier   20260106"},
  };
  SetBlock().exclusive = false;
  platform::SetNetwork(platform::NetworkMode::kAll);
  DbNetDetect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WriteDates("20260105");
    DbSelect("1");
    DbOpen(path);
    DbSelect("2");
    DbOpen("./TERMINE.DBF");
    if (c.held_elsewhere) {
      ASSERT_TRUE(DbRLock());
    }
    DbSelect("1");
    RtSetStatus(RuntimeError::kNone);
    UiGet(1, 0, 'F', std::string_view(c.field));
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(c.stored, StoredRecord(path).substr(1));
    EXPECT_EQ(c.held_elsewhere, DbNetErr());
    EXPECT_EQ(c.held_elsewhere ? RuntimeError::kRecordLockFailed : RuntimeError::kNone, RtStatus());
    DbSelect("2");
    DbReleaseLocks(true);
    EXPECT_TRUE(DbFLock()) << "no record lock is left behind";
    DbCloseAll();
  }
  platform::SetNetwork(platform::NetworkMode::kNone);
  DbNetDetect();
}

// A field of a table in another code page edits as the characters of that code page
// and is stored in its bytes; a typed character the table has no byte for is refused
// with the bell, and a field with a byte the code page leaves undefined is not edited
// at all.
TEST_F(GetValueTest, FieldsEditInTheirTablesCodePage) {
  struct Case {
    const char* name;
    uint8_t language_driver;
    std::string_view stored;  // NAME before, in the table's code page
    std::u32string typed;     // characters typed first
    std::vector<RawKey> keys;  // then these keys
    std::string_view shown;  // the GET afterwards, UTF-8
    std::string_view after;  // NAME in the file afterwards
    uint32_t bells;
  };
  constexpr RawKey kCtrlY = 25;
  const Case cases[] = {
      {"shown as characters", 0x03, "M\xDCLLER  ", U"", {kKeyEnter}, "MÜLLER  ", "M\xDCLLER  ", 0},
      {"typed umlauts stored in 1252", 0x03, "M\xDCLLER  ", U"", {kCtrlY, 'G', 'r', 0x81, 0xE1, 'e', kKeyEnter},
       "Grüße   ", "Gr\xFC\xDF" "e   ", 0},
      {"a frame character has no 1252 byte", 0x03, "M\xDCLLER  ", U"", {0xC9, 'X', kKeyEnter},
       "XMÜLLER ", "XM\xDCLLER ", 1},
      {"the euro sign edits", 0x03, "10 \x80    ", U"X", {kKeyEnter}, "X10 €   ", "X10 \x80   ", 0},
      {"a typed euro sign and quotes are 1252 bytes", 0x03, "M\xDCLLER  ", U"€„“", {kKeyEnter},
       "€„“MÜLLE", "\x80\x84\x93M\xDCLLE", 0},
      {"typed Cyrillic in 1251", 0xC9, "        ", U"Жук", {kKeyEnter}, "Жук     ",
       "\xC6\xF3\xEA     ", 0},
      {"Cyrillic has no 1252 byte", 0x03, "        ", U"Ж", {kKeyEnter}, "        ", "        ", 1},
      {"an undefined byte locks the field", 0x03, "A\x81      ", U"X", {kKeyDel, kCtrlY, kKeyEnter},
       "A♦      ", "A\x81      ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 8}};
    spec.records = {" " + std::string(c.stored)};
    std::vector<uint8_t> bytes = BuildTable(spec);
    bytes[29] = c.language_driver;
    WriteBytes(Path("CP.DBF"), bytes);
    DbOpen(Path("CP.DBF"));
    UiGet(1, 0, 'F', std::string_view("NAME"));
    const uint32_t bells = OutBellCountForTest();
    TypeChars(c.typed);
    for (RawKey k : c.keys) Type({k});
    UiRead(false);
    EXPECT_EQ(c.shown, Utf8At(1, 0, 8));
    EXPECT_EQ(c.bells, OutBellCountForTest() - bells);
    DbCloseAll();
    EXPECT_EQ(c.after, AsText(ReadBytes(Path("CP.DBF"))).substr(32 * 2 + 2, 8));
  }
}

// A field of a UTF-8 table edits as characters within the field's bytes: a character
// that would not fit whole is refused with the bell, the rest of the field is blanks;
// a field holding malformed UTF-8 is not edited.
TEST_F(GetValueTest, Utf8FieldsKeepTheirByteWidth) {
  struct Case {
    const char* name;
    std::string_view stored;  // NAME C8, UTF-8
    std::vector<RawKey> before;  // keys, then the characters typed, then Enter
    std::u32string typed;
    std::string_view shown;  // the GET's eight cells afterwards
    std::string_view after;
    uint32_t bells;
  };
  constexpr RawKey kCtrlY = 25;
  const Case cases[] = {
      {"shown by characters", "M\xC3\xBCller ", {}, U"", "Müller  ", "M\xC3\xBCller ", 0},
      {"typed into the blanks", "M\xC3\xBCller ", {kKeyEnd}, U"X", "MüllerX ", "M\xC3\xBCllerX", 0},
      {"a character that does not fit whole", "abcdefg ", {kKeyEnd}, U"ü", "abcdefg ", "abcdefg ",
       1},
      {"umlauts within the width", "        ", {}, U"Grüße", "Grüße   ",
       "Gr\xC3\xBC\xC3\x9F" "e ", 0},
      {"the euro sign takes three bytes", "        ", {}, U"€€€", "€€      ",
       "\xE2\x82\xAC\xE2\x82\xAC  ", 1},
      {"Cyrillic takes two", "        ", {}, U"Жук", "Жук     ", "\xD0\x96\xD1\x83\xD0\xBA  ", 0},
      {"Ctrl-Y blanks all eight bytes", "M\xC3\xBCller ", {kCtrlY}, U"", "        ", "        ", 0},
      {"malformed UTF-8 locks the field", "M\xFCller  ", {}, U"X", "M♦ller  ", "M\xFCller  ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 8}};
    spec.records = {" " + std::string(c.stored)};
    WriteBytes(Path("U8.DBF"), BuildTable(spec));
    DbOpen(Path("U8.DBF"));
    DbSetCodePage(CodePage::kUtf8, CodePageSource::kCpgFile);
    UiGet(1, 0, 'F', std::string_view("NAME"));
    const uint32_t bells = OutBellCountForTest();
    for (RawKey k : c.before) Type({k});
    TypeChars(c.typed);
    Type({kKeyEnter});
    UiRead(false);
    EXPECT_EQ(c.shown, Utf8At(1, 0, 8));
    EXPECT_EQ(c.bells, OutBellCountForTest() - bells);
    DbCloseAll();
    EXPECT_EQ(c.after, AsText(ReadBytes(Path("U8.DBF"))).substr(32 * 2 + 2, 8));
  }
}

}  // namespace
}  // namespace zemlak::testing
