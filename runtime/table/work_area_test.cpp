/*
 * Exercises opening, closing, selecting and committing tables by building DBF files byte by byte,
 * running the Db calls on them and checking either the work area or the bytes left on disk. A
 * TableSpec describes a file, and tests that need damage alter the built bytes before writing
 * them. Calls expected to end the program run inside FatalCode, which hands back the error code
 * for comparison. Later groups cover sharing between two areas, write-back at program end, and
 * random header damage.
 */
#include "runtime/table/work_area.h"

#include <gtest/gtest.h>

#include <random>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::BuildMemo;
using testing::FatalCode;
using testing::TableSpec;
using testing::WriteBytes;

class WorkAreaTest : public testing::TableTest {
 protected:
  // Each text starts with the one-byte delete mark, so NAME begins at offset 1 and ORT at 11; a
  // full record is 1 + 10 + 8 = 19 bytes and the header 32 + 2 * 32 + 1 = 97. \x94 is the code
  // page 437 byte for ö, and the escape ends there because "l" is no hex digit. Several tests
  // compute file offsets from these sizes, so changing a field here breaks them.
  static TableSpec Kunden() {
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 10}, {"ORT", 'C', 8}};
    spec.records = {" Meier     K\x94ln", " Schulze   Bonn", " Huber     Graz"};
    return spec;
  }
};

TEST_F(WorkAreaTest, OpenAddsExtensionAndNamesTheArea) {
  Write("KUNDEN.DBF", Kunden());
  DbOpen("KUNDEN");
  WorkArea* area = DbCurrent();
  ASSERT_NE(nullptr, area);
  EXPECT_EQ("KUNDEN.DBF", std::string(area->full_name));
  EXPECT_EQ("KUNDEN.DBF", DbDbf());
  EXPECT_EQ("KUNDEN", std::string(area->alias));
  EXPECT_EQ(1, area->area_no);
  EXPECT_EQ(3u, DbRecCount());
  EXPECT_EQ(1u, DbRecNo());
  EXPECT_FALSE(DbBof());
  EXPECT_FALSE(DbEof());
  // Checked before any field is read: opening itself must have loaded record 1 into the buffer.
  EXPECT_EQ(1u, area->buf_rec_no);
  EXPECT_EQ("Meier     ", DbFieldGet("NAME"));
}

TEST_F(WorkAreaTest, AliasIsCutToTenCharacters) {
  Write("KUNDEN.DBF", Kunden());
  DbOpen("KUNDEN", false, "ABCDEFGHIJKL");
  EXPECT_EQ("ABCDEFGHIJ", std::string(DbCurrent()->alias));
}

// The second open succeeds because DbOpen first closes what the current area holds. From area 2
// the name still belongs to area 1, so the open is refused and area 2 stays without a table.
TEST_F(WorkAreaTest, ReopeningInTheSameAreaSucceedsInAnotherAreaFails) {
  Write("KUNDEN.DBF", Kunden());
  DbOpen("KUNDEN.DBF");
  DbOpen("KUNDEN.DBF");
  EXPECT_EQ(3u, DbRecCount());
  DbSelect("2");
  EXPECT_EQ(RuntimeError::kAlreadyOpen, FatalCode([] { DbOpen("KUNDEN.DBF"); }));
  EXPECT_EQ(nullptr, DbCurrent());
}

// Each file breaks one condition of DbOpen, and the loop at the end checks that every refusal
// leaves neither a current area nor fields behind.
TEST_F(WorkAreaTest, OpenFailuresRaiseAndLeaveNoTable) {
  TableSpec memo_version = Kunden();
  memo_version.version = 0x83;
  Write("OHNEMEMO.DBF", memo_version);
  std::vector<uint8_t> damaged = testing::BuildTable(Kunden());
  // Bytes 8 and 9 hold the header length, low byte first. 20 is less than the 33 bytes needed for
  // the fixed part and the terminator.
  damaged[8] = 20;  // header length 20
  damaged[9] = 0;
  WriteBytes(Path("KAPUTT.DBF"), damaged);
  WriteBytes(Path("LEER.DBF"), {});
  WriteBytes(Path("TEXT.DBF"), {'H', 'a', 'l', 'l', 'o'});
  TableSpec zero_length = Kunden();
  zero_length.rec_len = 0;
  Write("NULL.DBF", zero_length);
  TableSpec too_long = Kunden();
  too_long.rec_len = 16385;
  Write("LANG.DBF", too_long);
  TableSpec field_past = Kunden();
  // ORT ends at byte 19 of the record, so a stored length of 15 cuts through it.
  field_past.rec_len = 15;
  Write("UEBER.DBF", field_past);
  TableSpec cut = Kunden();
  // 161 bytes announce room for four descriptors, but the table is built from two fields and has
  // no records or end byte.
  cut.header_len = 32 * 5 + 1;
  cut.records.clear();
  cut.end_byte = false;
  Write("KURZ.DBF", cut);
  struct Case {
    const char* name;
    RuntimeError code;
  };
  constexpr RuntimeError kNotATable = RuntimeError::kNotATable;
  const Case cases[] = {
      {"FEHLT", RuntimeError::kOpenFailed}, {"OHNEMEMO", RuntimeError::kMemoMissing},
      {"KAPUTT", kNotATable}, {"LEER", kNotATable}, {"TEXT", kNotATable},
      {"NULL", kNotATable}, {"LANG", kNotATable}, {"UEBER", kNotATable}, {"KURZ", kNotATable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.code, FatalCode([&] { DbOpen(c.name); }));
    EXPECT_EQ(nullptr, DbCurrent());
    EXPECT_EQ(0, DbFieldCount());
  }
}

TEST_F(WorkAreaTest, MemoFileIsNeededOnlyForTheMemoVersion) {
  TableSpec spec = Kunden();
  Write("PLAIN.DBF", spec);
  spec.version = 0x83;
  Write("MITMEMO.DBF", spec);
  // The memo name is written in lower case beside an upper-case table name, so the open must find
  // it regardless of letter case and keep the spelling found on disk.
  WriteBytes(Path("mitmemo.dbt"), BuildMemo({}));
  DbOpen("PLAIN");
  EXPECT_FALSE(DbCurrent()->has_memo);
  DbOpen("MITMEMO");
  EXPECT_TRUE(DbCurrent()->has_memo);
  // Both sides are compared as absolute paths, so memo_name may be relative to the working
  // directory.
  EXPECT_EQ(Path("mitmemo.dbt"),
            std::filesystem::absolute(std::string(DbCurrent()->memo_name)).string());
}

TEST_F(WorkAreaTest, RecordCountBeyondTheFileIsCutToWholeRecords) {
  struct Case {
    const char* what;
    int32_t stored;
    bool end_byte;
    size_t cut;  // bytes removed from the end
    uint32_t count;
  };
  // The intact file is 97 + 3 * 19 + 1 = 155 bytes. Removing 10 leaves 48 bytes of records, which
  // is two whole ones (38) and a partial third. In the last case the count times 19 no longer fits
  // in 32 bits, so a product computed in 32 bits would wrap.
  const Case cases[] = {
      {"count as stored", 3, true, 0, 3},
      {"count 1000", 1000, true, 0, 3},
      {"no end byte", 3, false, 0, 3},
      {"last record half there", 3, true, 10, 2},
      {"count far beyond 32 bits of bytes", 0x7FFFFFFF, true, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableSpec spec = Kunden();
    spec.stored_count = c.stored;
    spec.end_byte = c.end_byte;
    std::vector<uint8_t> bytes = testing::BuildTable(spec);
    bytes.resize(bytes.size() - c.cut);
    WriteBytes(Path("K.DBF"), bytes);
    DbOpen("K");
    EXPECT_EQ(c.count, DbRecCount());
    // Going to the bottom shows that the reduced count also governs navigation, not just what
    // DbRecCount reports.
    DbGoTo(kDbBottom);
    EXPECT_EQ(c.count, DbRecNo());
    EXPECT_NE(std::string::npos,
              std::string("Meier     Schulze   Huber     ").find(DbFieldGet("NAME")));
    DbClose();
  }
}

TEST_F(WorkAreaTest, RecordsFollowTheStoredLengthsNotTheFields) {
  struct Case {
    const char* what;
    size_t extra_header_bytes;
    int32_t rec_len;
  };
  // A rec_len of -1 leaves the records as built; a positive one is stored in the header and the
  // records are rebuilt to match.
  const Case cases[] = {
      {"as written", 0, -1},
      {"a zero byte after the terminator", 1, -1},
      {"records longer than their fields", 0, 24},
      {"both", 3, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TableSpec spec = Kunden();
    spec.extra_header_bytes = c.extra_header_bytes;
    spec.rec_len = c.rec_len;
    std::vector<uint8_t> bytes = testing::BuildTable(spec);
    if (c.rec_len > 0) {
      // Rebuild the records at the stored length.
      bytes.resize(bytes.size() - 3 * 19 - 1);
      for (const std::string& r : spec.records) {
        std::string record = r;
        record.resize(19, ' ');
        // The '#' filler lies past the last field. A reader stepping by the field total instead of
        // the stored length would land in the wrong place: at length 24 the third record starts 48
        // bytes into the data, not 38.
        record.resize(static_cast<size_t>(c.rec_len), '#');
        bytes.insert(bytes.end(), record.begin(), record.end());
      }
      bytes.push_back(0x1A);
    }
    WriteBytes(Path("K.DBF"), bytes);
    DbOpen("K");
    EXPECT_EQ(2, DbFieldCount());
    EXPECT_EQ(3u, DbRecCount());
    DbGoTo(3);
    EXPECT_EQ("Huber     ", DbFieldGet("NAME"));
    EXPECT_EQ("Graz    ", DbFieldGet("ORT"));
    DbClose();
  }
}

TEST_F(WorkAreaTest, TableWithoutFieldsAndEmptyTable) {
  Write("NICHTS.DBF", TableSpec());
  DbOpen("NICHTS");
  EXPECT_EQ(0, DbFieldCount());
  EXPECT_EQ(0u, DbRecCount());
  EXPECT_TRUE(DbBof());
  EXPECT_TRUE(DbEof());
  TableSpec empty = Kunden();
  empty.records.clear();
  Write("LEER.DBF", empty);
  DbOpen("LEER");
  EXPECT_EQ(2, DbFieldCount());
  EXPECT_EQ(0u, DbRecNo());
  // With no record to show, a field still reads as blanks at its full width.
  EXPECT_EQ("          ", DbFieldGet("NAME"));
}

TEST_F(WorkAreaTest, CloseLeavesNoCurrentArea) {
  Write("KUNDEN.DBF", Kunden());
  DbOpen("KUNDEN");
  // An empty name closes the current table and opens nothing.
  DbOpen("");
  EXPECT_EQ(nullptr, DbCurrent());
  EXPECT_TRUE(DbBof());
  EXPECT_TRUE(DbEof());
  EXPECT_EQ(0u, DbRecNo());
  EXPECT_EQ(0u, DbRecCount());
  EXPECT_EQ("", DbDbf());
}

TEST_F(WorkAreaTest, LookupByAliasNumberAndLetter) {
  for (const char* name : {"KUNDEN.DBF", "ARTIKEL.DBF", "RECHNUNG.DBF"}) Write(name, Kunden());
  DbOpen("KUNDEN");
  DbSelect("2");
  DbOpen("ARTIKEL");
  DbSelect("3");
  DbOpen("RECHNUNG");
  struct Case {
    const char* name;
    int32_t result;
    int32_t area;  // 0: none
    RuntimeError status;
  };
  constexpr RuntimeError kNone = RuntimeError::kNone;
  // Area 3 is current, which is why the empty name gives 3. "E" and "7" are valid designations of
  // unused areas, so they return a number with a null area and no error; "X1" is neither an alias,
  // a number nor a letter.
  const Case cases[] = {
      {"b", 2, 2, kNone}, {"2", 2, 2, kNone}, {"kunden", 1, 1, kNone}, {" Artikel ", 2, 2, kNone},
      {"", 3, 3, kNone},  {"E", 5, 0, kNone}, {"7", 7, 0, kNone},      {"X1", -1, 0, RuntimeError::kBadArea},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pending code outlasts a call, so it is cleared to keep one case from being judged by the
    // status of the case before it.
    RtSetStatus(RuntimeError::kNone);
    WorkArea* found = nullptr;
    EXPECT_EQ(c.result, DbAreaLookup(found, c.name));
    EXPECT_EQ(c.area, found == nullptr ? 0 : found->area_no);
    EXPECT_EQ(c.status, RtStatus());
  }
  DbCloseAll();
  WorkArea* found = nullptr;
  EXPECT_EQ(-1, DbAreaLookup(found, "KUNDEN"));
  EXPECT_EQ(RuntimeError::kNoTable, RtStatus());
  RtSetStatus(RuntimeError::kNone);
}

TEST_F(WorkAreaTest, SelectMovesBetweenAreas) {
  Write("KUNDEN.DBF", Kunden());
  Write("ARTIKEL.DBF", Kunden());
  DbOpen("KUNDEN");
  EXPECT_EQ(2, DbSelect("0"));
  EXPECT_EQ(nullptr, DbCurrent());
  DbOpen("ARTIKEL");
  EXPECT_EQ(2, DbCurrent()->area_no);
  EXPECT_EQ(1, DbSelect("KUNDEN"));
  EXPECT_EQ("KUNDEN.DBF", DbDbf());
  EXPECT_EQ("ARTIKEL.DBF", DbDbf(2));
  // Area 1 is current here, yet "0" gives 3, since 1 and 2 both hold tables.
  EXPECT_EQ(3, DbSelect("0"));
  EXPECT_EQ(2, DbSelect("b"));
  EXPECT_EQ("ARTIKEL.DBF", DbDbf());
  EXPECT_EQ(RuntimeError::kBadArea, FatalCode([] { DbSelect("NIRGENDS"); }));
}

TEST_F(WorkAreaTest, CloseAllClosesEveryTableAndWritesChangedHeaders) {
  for (const char* name : {"A1.DBF", "A2.DBF", "A3.DBF"}) Write(name, Kunden());
  for (int i = 1; i <= 3; ++i) {
    DbSelect(std::to_string(i));
    DbOpen("A" + std::to_string(i));
    // The appended record makes each table changed, which is what causes its header to be
    // rewritten on close; the stored count must go from 3 to 4.
    DbAppendBlank();
  }
  DbCloseAll();
  for (int i = 1; i <= 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nullptr, DbAreaByNo(i));
    const std::vector<uint8_t> bytes = testing::ReadBytes(Path("A" + std::to_string(i) + ".DBF"));
    EXPECT_EQ(4u, testing::U32At(bytes, 4));
    EXPECT_EQ(0x1A, bytes.back());
  }
}

TEST_F(WorkAreaTest, CommitPutsChangesAndTheHeaderIntoTheFileAndKeepsTheTableOpen) {
  const std::string path = Write("KUNDEN.DBF", Kunden());
  DbOpen("KUNDEN");
  DbGoTo(2);
  DbReplace("ORT", std::string_view("Ulm"));
  DbAppendBlank();
  DbReplace("NAME", std::string_view("Neu"));
  DbCommit();
  std::vector<uint8_t> bytes = testing::ReadBytes(path);
  // With a 97-byte header and 19-byte records, record 2 starts at 116 and its ORT covers 127 to
  // 134. Record 4 starts at 154 with NAME from 155 to 164, and the whole file is 97 + 76 + 1 = 174
  // bytes.
  const size_t header = 32 + 2 * 32 + 1;
  const size_t rec_len = 1 + 10 + 8;
  EXPECT_EQ(4u, testing::U32At(bytes, 4));
  EXPECT_EQ("Ulm     ", testing::AsText({bytes.begin() + header + rec_len + 11,
                                          bytes.begin() + header + rec_len + 19}));
  EXPECT_EQ("Neu       ", testing::AsText({bytes.begin() + header + 3 * rec_len + 1,
                                             bytes.begin() + header + 3 * rec_len + 11}));
  ASSERT_EQ(header + 4 * rec_len + 1, bytes.size());
  EXPECT_EQ(0x1A, bytes.back());
  ASSERT_NE(nullptr, DbCurrent());
  EXPECT_EQ(4u, DbRecNo());
  EXPECT_EQ("Neu       ", DbFieldGet("NAME"));
  DbCommit();  // nothing new: the file stays as it is
  EXPECT_EQ(bytes, testing::ReadBytes(path));
  DbClose();
  DbCommit();  // no table: nothing happens
  EXPECT_EQ(bytes, testing::ReadBytes(path));
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

class SharingTest : public testing::TableTest {};

TEST_F(SharingTest, ExclusiveUseRefusesASecondOpenOfTheFile) {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 10}};
  spec.records = {" Meier"};
  Write("KUNDEN.DBF", spec);
  struct Case {
    const char* what;
    bool exclusive_setting;
    bool exclusive_argument;
    RuntimeError second_open;  // fatal code of opening it again under another name
  };
  // The setting and the argument each suffice to deny other access; only with both off does the
  // second open succeed.
  const Case cases[] = {
      {"EXCLUSIVE on", true, false, RuntimeError::kOpenFailed},
      {"EXCLUSIVE off, exclusive argument", false, true, RuntimeError::kOpenFailed},
      {"EXCLUSIVE off, shared open", false, false, RuntimeError::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetBlock().exclusive = c.exclusive_setting;
    DbSelect("1");
    DbOpen("KUNDEN", c.exclusive_argument);
    EXPECT_FALSE(DbCurrent()->cache.shared);
    DbSelect("2");
    // The "./" makes the name differ from the one area 1 holds. With the same name the open would
    // end in kAlreadyOpen and never reach the sharing rules under test.
    EXPECT_EQ(c.second_open, testing::FatalCode([] { DbOpen("./KUNDEN.DBF"); }));
    DbCloseAll();
  }
  // The last case leaves the setting off, so it is switched on again.
  SetBlock().exclusive = true;
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

class WorkAreaEndTest : public testing::TableTest {};

TEST_F(WorkAreaEndTest, OrderlyEndWritesBackChangedTables) {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 10}};
  spec.records = {" Meier"};
  Write("KUNDEN.DBF", spec);
  DbOpen("KUNDEN");
  DbReplace("NAME", "Schulze");
  DbAppendBlank();
  // While the trap is on, RtQuit throws RtQuitForTest instead of ending the process, so the test
  // can inspect the file afterwards.
  RtTrapQuitForTest(true);
  EXPECT_THROW(RtQuit(), RtQuitForTest);
  RtTrapQuitForTest(false);
  EXPECT_EQ(nullptr, DbCurrent());
  const std::vector<uint8_t> bytes = testing::ReadBytes(Path("KUNDEN.DBF"));
  EXPECT_EQ(2u, testing::U32At(bytes, 4));
  // The header is 32 + 32 + 1 = 65 bytes and byte 65 is the delete mark, so NAME covers 66 to 75.
  // Two 11-byte records and the end mark complete the file.
  EXPECT_EQ("Schulze   ", std::string(bytes.begin() + 66, bytes.begin() + 76));
  EXPECT_EQ(65u + 22u + 1u, bytes.size());
}

TEST_F(WorkAreaEndTest, IndexListsAreRefusedAndLastUpdateIsReported) {
  TableSpec spec;
  spec.date = {99, 12, 31};
  Write("ALT.DBF", spec);
  // The test writes no such index file, so an open that lists it fails although the table itself
  // is fine.
  const IndexSpec index[] = {{"KUNDEN.NDX", {}, 'C'}};
  EXPECT_EQ(RuntimeError::kOpenFailed, testing::FatalCode([&] { DbOpen("ALT", false, "", index); }));
  DbOpen("ALT");
  EXPECT_EQ("19991231", DbLastUpdate());
  // Year byte 5 falls in 00..79 and reads as 2005, while 99 above reads as 1999.
  spec.date = {5, 3, 7};
  Write("NEU.DBF", spec);
  DbOpen("NEU");
  EXPECT_EQ("20050307", DbLastUpdate());
  EXPECT_EQ("", DbLastUpdate(4));
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

class DamagedTableTest : public testing::TableTest {};

// Random damage to the header and descriptors of a valid table: every open either
// refuses the file or gives a table whose records and fields all lie inside the file.
TEST_F(DamagedTableTest, RandomHeaderDamageIsRefusedOrReadSafely) {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 10}, {"BETRAG", 'N', 8, 2}, {"NOTIZ", 'C', 6}};
  for (int i = 0; i < 20; ++i) spec.records.push_back(" Kunde" + std::to_string(i));
  const std::vector<uint8_t> valid = testing::BuildTable(spec);
  // A fixed seed repeats the same damage on every run, so a failing round can be reproduced from
  // its traced number.
  std::mt19937 random(4711);
  int refused = 0;
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> bytes = valid;
    const int changes = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < changes; ++i) {
      // The range 32 * 4 + 1 = 129 covers the fixed header, three descriptors and the terminator;
      // record data is not altered.
      bytes[random() % (32 * 4 + 1)] = static_cast<uint8_t>(random());
    }
    // About one round in four also shortens the file, possibly to nothing.
    if (random() % 4 == 0) bytes.resize(random() % bytes.size());
    WriteBytes(Path("D.DBF"), bytes);
    const RuntimeError code = testing::FatalCode([] { DbOpen("D"); });
    if (code != RuntimeError::kNone) {
      // Damage can turn the version byte into 0x83, and no memo file exists, so kMemoMissing is a
      // legitimate refusal too.
      EXPECT_TRUE(code == RuntimeError::kNotATable || code == RuntimeError::kMemoMissing)
          << ErrorNumber(code);
      ++refused;
      continue;
    }
    ++opened;
    const WorkArea& area = *DbCurrent();
    EXPECT_EQ(std::vector<std::string>(), DbCheckInvariants(area));
    // The product is taken in 64 bits so that a large count and length cannot wrap and pass by
    // accident. A failure stops the test before the records are read.
    ASSERT_LE(static_cast<uint64_t>(area.HeaderLen()) + uint64_t{area.RecCount()} * area.RecLen(),
              bytes.size());
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) {
      for (int32_t n = 1; n <= DbFieldCount(); ++n) {
        const FieldDesc* field = DbFieldByNo(n);
        ASSERT_LE(field->offset + field->len, area.RecLen());
        EXPECT_EQ(field->len, DbFieldGet(*field).size());
      }
    }
    DbClose();
  }
  // Both outcomes must occur, otherwise the loop would have tested only refusing or only reading.
  EXPECT_GT(refused, 0);
  EXPECT_GT(opened, 0);
}

}  // namespace
}  // namespace zemlak
