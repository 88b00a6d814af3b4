/*
 * Exercises index files opened by their stored key expression, from hand-built or freshly created
 * files to the exact problem texts of refused ones. The usual path opens the table, has
 * DbPrepareIndex judge the file and register its key function, and only then hands it to
 * DbSetIndex. Results are read back from the disk by a tree walk after everything is closed, so
 * that the checks see the file and not the open index. The current work area is shared state,
 * which is why cases that loop close it before the next files are written.
 */
#include "runtime/table/ndx_user.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_test_support.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

using testing::NdxSpec;
using testing::NdxWalk;
using testing::TableSpec;

// A refused index leaves the table open without it, so a test that goes on to rewrite or compare
// the files has to call DbCloseAll itself.
class UserIndexTest : public testing::NdxTest {
 protected:
  // Opens T.DBF and, when it can be used, T.NDX by its stored expression; returns
  // why not otherwise.
  std::string OpenByExpression(std::string_view ndx = "T.NDX") {
    DbOpen("T.DBF");
    const std::string path = Path(ndx);
    const IndexPreparation prepared = DbPrepareIndex(*DbCurrent(), path);
    if (prepared.verdict != IndexVerdict::kUsable) return prepared.problem;
    // The type is fixed to 'C', so this helper can open text keys only; a test with numeric or
    // date keys has to build its own spec.
    const IndexSpec spec[] = {{path, {}, 'C'}};
    DbSetIndex(spec);
    return {};
  }
  // Every leaf key of `name` in tree order, with its record, once the table is closed.
  std::vector<std::pair<std::string, uint32_t>> Entries(std::string_view name) {
    // Read before the close, because no table is current afterwards and the scan needs the count
    // to tell valid record numbers from those past the table.
    const uint32_t count = DbRecCount();
    DbCloseAll();
    std::vector<std::pair<std::string, uint32_t>> entries;
    const NdxScan scan = NdxScanFile(Path(name), count, [&](std::string_view key, uint32_t rec) {
      entries.emplace_back(std::string(key), rec);
    });
    EXPECT_EQ(scan.fault, "");
    return entries;
  }
};

// Keys whose byte order differs from the collation: "Z" (0x5A) before "Ä" (0x8E) by
// bytes, "Ä" right after "A" by collation.
const std::vector<std::string> kByteOrderNames = {"B", "\x8E", "A", "Z"};

// The start file runs A, B, Z, Ä, which the collation (A, Ä, B, Z) rules out, so byte order is
// found. Edits must then insert by bytes: with A changed to ÄB and C added, the result is B, C, Z,
// Ä, ÄB, where the collation would put both Ä keys first.
TEST_F(UserIndexTest, ByteOrderedKeysStayInByteOrderAfterEdits) {
  WriteFiles(kByteOrderNames);
  ASSERT_EQ(OpenByExpression(), "");
  EXPECT_EQ(Index().order, IndexOrder::kBytes);
  DbAppendBlank();
  DbReplace("NAME", std::string_view("C"));
  DbGoTo(3);
  // The literal is split because a hex escape takes in every hex digit that follows, and B is one.
  DbReplace("NAME", std::string_view("\x8E" "B"));
  // The key does not depend on NUM, so this edit must leave the index entries alone.
  DbReplace("NUM", 7.0);
  const auto entries = Entries("T.NDX");
  std::vector<std::string> keys;
  for (const auto& e : entries) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"B     ", "C     ", "Z     ", "\x8E     ", "\x8E" "B    "}));
  // std::string compares its characters as unsigned, so 0x8E sorts after 0x5A here, just as in the
  // file.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Opened again, the file still follows bytes, and SEEK works in that order.
  ASSERT_EQ(OpenByExpression(), "");
  EXPECT_EQ(Index().order, IndexOrder::kBytes);
  EXPECT_TRUE(DbSeek("Z"));
  EXPECT_EQ(DbRecNo(), 4u);
  // A rebuild has to keep the byte order found at opening; switching to the collation would move
  // the Ä keys and change the entry list.
  DbReindex();
  EXPECT_EQ(Entries("T.NDX"), entries);
}

// Record 4, "AB", must land between "A" and "Ä", giving records 3, 4, 1, 2. Byte order would give
// 3, 4, 2, 1, and a collation treating Ä as equal to A would put "Ä" before "AB".
TEST_F(UserIndexTest, CollatedKeysAreKeptInCollation) {
  // Written in collation order: "A", "Ä", "B", which bytes would not allow.
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 6}, {"NUM", 'N', 5}};
  // A record is the deletion mark, six characters of NAME and five of NUM, twelve bytes in all.
  spec.records = {" \x8E         1", " B         2", " A         3"};
  Write("T.DBF", spec);
  NdxSpec ndx;
  testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(ndx, {{"A     ", 3}, {"\x8E     ", 1}, {"B     ", 2}}));
  ASSERT_EQ(OpenByExpression(), "");
  EXPECT_EQ(Index().order, IndexOrder::kCollation);
  DbAppendBlank();
  DbReplace("NAME", std::string_view("AB"));
  std::vector<uint32_t> recs;
  for (const auto& e : Entries("T.NDX")) recs.push_back(e.second);
  EXPECT_EQ(recs, (std::vector<uint32_t>{3, 4, 1, 2}));
}

struct RefusalCase {
  std::string_view what;
  std::vector<std::string> names;            // T.DBF's records
  NdxSpec ndx;
  std::vector<std::pair<std::string, uint32_t>> entries;  // empty: every record sorted
  std::string_view problem;
};

TEST_F(UserIndexTest, RefusesWhatItCannotMaintainAndChangesNothing) {
  NdxSpec unknown;
  unknown.expression = "SOUNDEX(NAME)";
  NdxSpec numeric;
  numeric.numeric = true;
  numeric.key_len = 8;
  NdxSpec longer;
  longer.key_len = 8;
  NdxSpec upper_num;
  upper_num.expression = "UPPER(NUM)";
  // Copied from the numeric spec, so key type and length fit NUM and the order of the keys is all
  // that is left to refuse.
  NdxSpec by_number = numeric;
  by_number.expression = "NUM";
  // A numeric key is stored as the eight raw bytes of a double, which is also why these specs set
  // a key length of 8.
  const auto number = [](double value) {
    std::string bytes(sizeof value, '\0');
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
  };
  // No number field gives a NaN key; comparisons with one say nothing about order.
  const std::string nan = number(std::numeric_limits<double>::quiet_NaN());
  // In the last case the keys run 1, NaN, 3: both 1 > NaN and NaN > 3 are false, so a check that
  // merely looked for a descending pair would accept them.
  const RefusalCase cases[] = {
      {"neither order", {"A", "B"}, {}, {{"Z     ", 1}, {"A     ", 2}},
       "its keys follow neither the collation nor byte order"},
      {"unknown function", {"A"}, unknown, {}, "key expression \"SOUNDEX(NAME)\": unknown function SOUNDEX()"},
      {"type mismatch", {"A"}, upper_num, {}, "key expression \"UPPER(NUM)\": UPPER() needs a text, not a number"},
      {"numeric file", {"A"}, numeric, {}, "the key expression gives a text, the file holds numeric keys"},
      {"length", {"A"}, longer, {}, "the key expression gives keys of 6 characters, the file holds keys of 8"},
      {"past the table", {"A"}, {}, {{"A     ", 1}, {"B     ", 9}}, "does not match the table: 1 entry names a record the table does not hold"},
      {"not a number", {"A", "B", "C"}, by_number, {{number(1), 1}, {nan, 2}, {number(3), 3}},
       "its keys follow neither the collation nor byte order"},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFiles(c.names, c.ndx);
    if (!c.entries.empty()) testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(c.ndx, c.entries));
    // Taken after the last write and before the open, and compared only after the close, so that a
    // change written as late as closing would show.
    const std::vector<uint8_t> before = testing::ReadBytes(Path("T.NDX"));
    EXPECT_EQ(OpenByExpression(), c.problem);
    DbCloseAll();
    EXPECT_EQ(testing::ReadBytes(Path("T.NDX")), before);
  }
}

TEST_F(UserIndexTest, DamagedFilesAreReportedNeverTrusted) {
  WriteFiles({"A", "B", "C", "D", "E", "F"});
  const std::vector<uint8_t> good = testing::ReadBytes(Path("T.NDX"));
  struct Damage {
    std::string_view what;
    size_t at;
    uint8_t byte;
    std::string_view problem;
  };
  // Pages are 512 bytes. Offset 0 is the low byte of the root page number in the header, 512 the
  // key count of page 1, and 3 * 512 + 4 = 1540 the first child number in page 3. Six records are
  // enough to give the tree that third page.
  const Damage damages[] = {
      {"root beyond the file", 0, 40, "damaged: the root page lies outside the file"},
      {"key count", 512, 200, "damaged: a page holds more keys than it can"},
      {"child beyond the file", 3 * 512 + 4, 77, "damaged: a page points to a child outside the file"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    // Starts from the intact bytes each time, so that one damage cannot hide behind an earlier
    // one.
    std::vector<uint8_t> bytes = good;
    bytes[d.at] = d.byte;
    testing::WriteBytes(Path("T.NDX"), bytes);
    EXPECT_EQ(OpenByExpression(), d.problem);
    DbCloseAll();
  }
  std::vector<uint8_t> cut = good;
  cut.resize(100);
  testing::WriteBytes(Path("T.NDX"), cut);
  EXPECT_EQ(OpenByExpression(), "damaged: the file ends inside its header");
}

// Dates count as numeric keys: both 'N' and 'D' expect the header's numeric flag and a length of
// 8, while a text key is as long as its expression's result, such as 5 + 6 = 11 for PLZ+ORT.
struct CreateCase {
  std::string_view expression;
  char type;
  uint16_t key_len;
};

TEST_F(UserIndexTest, IndexOnWritesEveryKindOfKey) {
  TableSpec spec;
  spec.fields = {{"NAME", 'C', 8}, {"PLZ", 'C', 5}, {"ORT", 'C', 6}, {"NR", 'N', 6}, {"SEIT", 'D', 8}};
  spec.records = {" m\x81ller  89073Ulm        320240101", " Abel    50667K\x94ln     -1519991231",
                  " Zorn    10115Berlin     719920224"};
  Write("T.DBF", spec);
  const CreateCase cases[] = {
      {"UPPER(NAME)", 'C', 8}, {"PLZ+ORT", 'C', 11}, {"STR(NR,7)", 'C', 7}, {"DTOS(SEIT)", 'C', 8},
      {"NR", 'N', 8}, {"SEIT", 'D', 8},
  };
  int n = 0;
  for (const CreateCase& c : cases) {
    SCOPED_TRACE(c.expression);
    // Every case needs a new name, since DbIndexOn refuses a file that exists; I1.NDX is used
    // again below to show that.
    const std::string name = "I" + std::to_string(++n) + ".NDX";
    DbOpen("T.DBF");
    ASSERT_EQ(DbIndexOn(Path(name), c.expression, false), "");
    const auto entries = Entries(name);
    ASSERT_EQ(entries.size(), 3u);
    const NdxScan scan = NdxScanFile(Path(name), 3);
    EXPECT_EQ(scan.header.key_len, c.key_len);
    EXPECT_EQ(scan.header.numeric, c.type != 'C');
    EXPECT_EQ(scan.header.expression, c.expression);
    // In key order, each entry holding its record's key.
    for (size_t i = 1; i < entries.size(); ++i) {
      if (c.type == 'C') {
        // A new index follows the collation, so text keys are compared with StrCompare and not
        // byte by byte.
        EXPECT_LE(StrCompare(entries[i - 1].first, entries[i].first), 0);
      } else {
        double a = 0, b = 0;
        std::memcpy(&a, entries[i - 1].first.data(), 8);
        std::memcpy(&b, entries[i].first.data(), 8);
        EXPECT_LE(a, b);
      }
    }
    // Opened again by its stored expression, it is used as it is, and each entry
    // holds its record's key.
    DbOpen("T.DBF");
    // Entries closed the table, so the key function is registered anew from the stored expression
    // before DbSetIndex opens the file.
    ASSERT_EQ(DbPrepareIndex(*DbCurrent(), Path(name)).problem, "");
    const std::string path = Path(name);
    const IndexSpec again[] = {{path, {}, c.type}};
    DbSetIndex(again);
    for (const auto& [key, rec] : entries) {
      // IndexKeyOf works on the current record, so the move has to come before the comparison with
      // the stored key.
      DbGoTo(static_cast<int32_t>(rec));
      EXPECT_EQ(key, IndexKeyOf(Index()));
    }
    DbCloseAll();
  }
  DbOpen("T.DBF");
  EXPECT_EQ(DbIndexOn(Path("I1.NDX"), "NAME", false), "the file exists already");
  EXPECT_EQ(DbIndexOn(Path("X.NDX"), "NAME+", false),
            "key expression \"NAME+\": the expression ends too early");
  EXPECT_EQ(DbIndexOn(Path("X.NDX"), "NR > 1", false),
            "key expression \"NR > 1\": a logical value cannot be a key");
  EXPECT_FALSE(std::filesystem::exists(Path("X.NDX")));
}

TEST_F(UserIndexTest, DateKeysSeekByDate) {
  TableSpec spec;
  spec.fields = {{"SEIT", 'D', 8}};
  spec.records = {" 20240101", " 19991231", " 19920224"};
  Write("T.DBF", spec);
  DbOpen("T.DBF");
  ASSERT_EQ(DbIndexOn(Path("D.NDX"), "SEIT", false), "");
  // DbIndexOn leaves the new index open and controlling, so the top is the earliest date, 19920224
  // in record 3, and not record 1.
  DbGoTo(kDbTop);
  EXPECT_EQ(DbRecNo(), 3u);
  // The date is sought as eight digits of text, though the file holds numbers; the type 'D' tells
  // the seek how to read them.
  EXPECT_TRUE(DbSeek('D', KeyValue(std::string("19991231"))));
  EXPECT_EQ(DbRecNo(), 2u);
}

}  // namespace
}  // namespace zemlak
