// What DbPrepareIndex finds out about users' index files before they are opened: any
// name the file system takes, in any letter case; missing, unusable and behind the
// table; and INDEX ON and the rebuild of a closed file under such names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/platform/platform_testing.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_test_support.h"
#include "runtime/table/ndx_user.h"

namespace zemlak {
namespace {

using testing::NdxSpec;

// Fixture for tests that check what DbPrepareIndex reports before an index is opened. Prepare
// leaves T.DBF open, so the tests that compare or replace T.NDX between two calls close everything
// first.
class PrepareTest : public testing::NdxTest {
 protected:
  IndexPreparation Prepare(std::string_view name) {
    DbOpen("T.DBF");
    return DbPrepareIndex(*DbCurrent(), name);
  }
  // T.DBF with `count` records NAME "N00000", "N00001" ... (in key order when read by
  // record) and T.NDX holding each record's key; the entries are returned as written.
  std::vector<std::pair<std::string, uint32_t>> WriteMany(uint32_t count) {
    testing::TableSpec spec;
    spec.fields = {{"NAME", 'C', 6}, {"NUM", 'N', 5}};
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (uint32_t i = 1; i <= count; ++i) {
      // Adding 100000 and cutting the leading 1 keeps the zeros: i = 1 gives "100000" and so
      // "00000", i = 3000 gives "02999". With the N in front, a name fills the six bytes of NAME
      // exactly. This holds up to 100000 records.
      std::string name = std::to_string(100000 + i - 1).substr(1);
      name.insert(0, "N");
      // A record is the blank deletion mark, six bytes of NAME and five of NUM, the number set to
      // the right.
      spec.records.push_back(" " + name + "    1");
      entries.emplace_back(name, i);
    }
    Write("T.DBF", spec);
    NdxSpec ndx;
    ndx.max_keys = 30;
    testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(ndx, entries));
    return entries;
  }
};

TEST_F(PrepareTest, FindsAnyNameInAnyLetterCase) {
  // Record 1 is B and record 2 is A, so the key order 2, 1 differs from the record order. A walk
  // that ignored the index would show.
  WriteFiles({"B", "A"});
  const std::vector<uint8_t> index = testing::ReadBytes(Path("T.NDX"));
  std::filesystem::create_directories(Path("unter ordner"));
  // The names are UTF-8. The literal is split after \x9C because the "be" that follows would
  // otherwise be read as more hex digits of the escape.
  const std::string names[] = {"kunden_name_sehr_lang.ndx", "KNAME.NDX",
                               "unter ordner/M\xC3\xBCller_\xC3\x9C"
                               "berweisungen.Ndx"};
  for (const std::string& name : names) testing::WriteBytes(Path(name), index);
  struct Case {
    std::string asked;
    std::string found;
  };
  // The path found must be the name as it stands on disk, not as it was asked for. The umlauts are
  // asked in their stored case; only plain letters, and an extension left out, differ.
  const Case cases[] = {
      {"kunden_name_sehr_lang.ndx", "kunden_name_sehr_lang.ndx"},
      {"kunden_name_sehr_lang", "kunden_name_sehr_lang.ndx"},
      {"KUNDEN_NAME_SEHR_LANG.NDX", "kunden_name_sehr_lang.ndx"},
      {"kname.ndx", "KNAME.NDX"},
      {"kname", "KNAME.NDX"},
      {"unter ordner/m\xC3\xBCller_\xC3\x9C"
       "berweisungen",
       "unter ordner/M\xC3\xBCller_\xC3\x9C"
       "berweisungen.Ndx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const IndexPreparation p = Prepare(c.asked);
    EXPECT_EQ(p.verdict, IndexVerdict::kUsable);
    EXPECT_EQ(p.path, c.found);
    EXPECT_EQ(p.problem, "");
    // Opened by that name, it is the index the preparation registered.
    const IndexSpec spec{c.asked, {}, 'C'};
    DbSetIndex({&spec, 1});
    ASSERT_FALSE(DbCurrent()->indexes.empty());
    EXPECT_EQ(std::string(DbCurrent()->indexes.front()->full_name), c.found);
    EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{2, 1}));
    DbCloseAll();
  }
}

// Both names share their first 14 characters, "bestellungen_n". If they were taken for one index,
// one of the two orders below would come out wrong.
TEST_F(PrepareTest, TwoLongNamesThatBeginAlikeAreTwoIndexes) {
  WriteFiles({"B", "A", "C"});
  NdxSpec by_num;
  by_num.numeric = true;
  by_num.key_len = 8;
  by_num.expression = "NUM";
  std::vector<std::pair<std::string, uint32_t>> nums;
  for (uint32_t r = 1; r <= 3; ++r) {
    // A numeric key is the eight raw bytes of a double, so the record number is converted before
    // its bytes are taken.
    const double value = r;
    nums.emplace_back(std::string(reinterpret_cast<const char*>(&value), 8), r);
  }
  std::rename(Path("T.NDX").c_str(), Path("bestellungen_name.ndx").c_str());
  testing::WriteBytes(Path("bestellungen_nummer.ndx"), testing::BuildNdx(by_num, nums));
  DbOpen("T.DBF");
  ASSERT_EQ(DbPrepareIndex(*DbCurrent(), "bestellungen_name.ndx").problem, "");
  ASSERT_EQ(DbPrepareIndex(*DbCurrent(), "bestellungen_nummer.ndx").problem, "");
  const IndexSpec specs[] = {{"bestellungen_name.ndx", {}, 'C'},
                             {"bestellungen_nummer.ndx", {}, 'C'}};
  DbSetIndex(specs);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{2, 1, 3}));
  // Record 2 changes from A to Z, which gives B, C, Z and so 1, 3, 2. Its NUM becomes 9 while the
  // other index is in control, so the second index has to follow without being the active one.
  DbGoTo(2);
  DbReplace("NAME", std::string_view("Z"));
  DbReplace("NUM", 9.0);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{1, 3, 2}));
  ASSERT_TRUE(DbSetOrder(2));
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{1, 3, 2}));
  // After the first change both indexes deliver 1, 3, 2, which does not tell them apart. With NUM
  // 10 in record 1 the numbers are 10, 9, 3, so only the index on NUM gives 3, 2, 1.
  DbGoTo(1);
  DbReplace("NUM", 10.0);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{3, 2, 1}));
}

TEST_F(PrepareTest, SaysWhyAnIndexCannotBeUsed) {
  struct Case {
    std::string_view what;
    std::vector<std::pair<std::string, uint32_t>> entries;  // empty: every record's key
    IndexVerdict verdict;
    std::string_view problem;
  };
  // Each stale case passes the simpler checks. The entry for record 9 and the doubled record 2
  // both come with three entries for three records, so a count alone would accept them; the
  // changed key X also has a valid record number.
  const Case cases[] = {
      {"sound", {}, IndexVerdict::kUsable, ""},
      {"an entry past the table",
       {{"A     ", 1}, {"B     ", 2}, {"C     ", 9}},
       IndexVerdict::kStale,
       "does not match the table: 1 entry names a record the table does not hold"},
      {"a record appended by another program",
       {{"A     ", 1}, {"B     ", 2}},
       IndexVerdict::kStale,
       "does not match the table: it holds 2 entries for 3 records"},
      {"a key changed by another program",
       {{"A     ", 1}, {"B     ", 2}, {"X     ", 3}},
       IndexVerdict::kStale,
       "does not match the table: the entry of record 3 holds a key the record does not have"},
      {"a record twice, another not at all",
       {{"A     ", 1}, {"B     ", 2}, {"B     ", 2}},
       IndexVerdict::kStale,
       "does not match the table: record 2 has two entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFiles({"A", "B", "C"});
    // Without entries of its own, a case keeps the sound index that WriteFiles has just made.
    if (!c.entries.empty()) testing::WriteBytes(Path("T.NDX"), testing::BuildNdx({}, c.entries));
    const std::vector<uint8_t> before = testing::ReadBytes(Path("T.NDX"));
    const IndexPreparation p = Prepare("T.NDX");
    EXPECT_EQ(p.verdict, c.verdict);
    EXPECT_EQ(p.problem, c.problem);
    DbCloseAll();
    // Compared after the close, so that a write held back until then would be noticed too:
    // preparing reports a stale index but must not alter it.
    EXPECT_EQ(testing::ReadBytes(Path("T.NDX")), before);
  }
  const IndexPreparation missing = Prepare("nirgends");
  EXPECT_EQ(missing.verdict, IndexVerdict::kMissing);
  // When nothing matches, the path is the name asked for with .NDX added.
  EXPECT_EQ(missing.path, "nirgends.NDX");
  EXPECT_EQ(missing.problem, "not found");
  std::filesystem::create_directories(Path("ordner.ndx"));
  EXPECT_EQ(Prepare("ordner.ndx").verdict, IndexVerdict::kMissing) << "a directory is no index";
  // Three bytes cannot hold an index header. That is unusable, not stale, since there are no
  // entries to compare with the table.
  testing::WriteBytes(Path("T.NDX"), {1, 2, 3});
  EXPECT_EQ(Prepare("T.NDX").verdict, IndexVerdict::kUnusable);
}

TEST_F(PrepareTest, AnIndexThatCannotBeWrittenIsRefusedForAWritableTable) {
  WriteFiles({"A", "B"});
  DbOpen("T.DBF");
  // The table is opened before the fault is set, so its own open is not counted. The Prepare
  // helper would open it afterwards and shift the count.
  platform::FileFailForTest(platform::FileOp::kOpen, 2);  // the scan's open succeeds
  const IndexPreparation p = DbPrepareIndex(*DbCurrent(), "T.NDX");
  platform::FileFaultResetForTest();
  EXPECT_EQ(p.verdict, IndexVerdict::kUnusable);
  EXPECT_EQ(p.problem, "the file cannot be written");
}

// The open compares a sample of the entries with their records: every entry of a small
// index, an even share of a large one (its first entry always among them).
TEST_F(PrepareTest, TheSampleOfALargeIndexFindsAWrongFirstEntry) {
  for (const uint32_t count : {1023u, 3000u}) {
    SCOPED_TRACE(count);
    auto entries = WriteMany(count);
    // The untouched index has to pass first; otherwise the stale verdict below could have another
    // cause than the changed key.
    EXPECT_EQ(Prepare("T.NDX").verdict, IndexVerdict::kUsable);
    DbCloseAll();
    // "M00000" still sorts before "N00001", so the entries stay in order and their number stays
    // right. Only comparing the key with record 1 can find the change.
    entries.front().first = "M00000";
    testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(
                                           [] {
                                             NdxSpec ndx;
                                             // The same page setting as in WriteMany, so that the
                                             // two files differ in the first key and not in their
                                             // layout.
                                             ndx.max_keys = 30;
                                             return ndx;
                                           }(),
                                           entries));
    const IndexPreparation p = Prepare("T.NDX");
    EXPECT_EQ(p.verdict, IndexVerdict::kStale);
    EXPECT_EQ(
        p.problem,
        "does not match the table: the entry of record 1 holds a key the record does not have");
    DbCloseAll();
  }
}

TEST_F(PrepareTest, IndexOnTakesLongNamesAndLeavesNothingBehindOnFailure) {
  WriteFiles({"B", "A"});
  std::filesystem::remove(Path("T.NDX"));
  DbOpen("T.DBF");
  ASSERT_EQ(DbIndexOn("kunden_name_lang", "NAME", false), "");
  EXPECT_TRUE(std::filesystem::exists(Path("kunden_name_lang.NDX")));
  EXPECT_EQ(std::string(DbCurrent()->order->full_name), "kunden_name_lang.NDX");
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{2, 1}));
  // The name differs from the file on disk only in letter case, and that must count as existing
  // even where the file system tells the two apart.
  EXPECT_EQ(DbIndexOn("KUNDEN_NAME_LANG.ndx", "NAME", false),
            "the file exists already as kunden_name_lang.NDX");
  DbCloseAll();
  // Every file operation of INDEX ON fails in turn: afterwards there is the complete
  // index or no file at all.
  int failures = 0;
  for (const platform::FileOp op :
       {platform::FileOp::kOpen, platform::FileOp::kWrite, platform::FileOp::kRename,
        platform::FileOp::kSync, platform::FileOp::kChmod}) {
    // The failing operation moves on by one each round, until a round ends without reaching it.
    // That round ran undisturbed, so it must succeed, and it ends the loop for this kind of
    // operation.
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      DbOpen("T.DBF");
      platform::FileFailForTest(op, nth);
      const RuntimeError code = testing::FatalCode([] { DbIndexOn("neu.ndx", "NAME", false); });
      // Read before the reset, while the fault is still set; the end of the loop depends on it.
      const bool hit = platform::FileFaultHitForTest();
      platform::FileFaultResetForTest();
      // Closing after a failed build may raise an error itself. It is caught here so that the
      // check of the files still takes place.
      testing::FatalCode([] { DbCloseAll(); });
      ndx_internal::RemoveTempFiles();
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        files.push_back(entry.path().filename().string());
      }
      // A directory is listed in no fixed order. Sorted by bytes, capitals come first, hence T.DBF
      // before the names in small letters.
      std::sort(files.begin(), files.end());
      if (std::filesystem::exists(Path("neu.ndx"))) {
        EXPECT_EQ(testing::WalkNdx(testing::ReadBytes(Path("neu.ndx"))).entries.size(), 2u);
        EXPECT_EQ(files, (std::vector<std::string>{"T.DBF", "kunden_name_lang.NDX", "neu.ndx"}));
        // Removed so that the next round builds the index anew instead of being refused because
        // the file exists.
        std::filesystem::remove(Path("neu.ndx"));
      } else {
        EXPECT_EQ(files, (std::vector<std::string>{"T.DBF", "kunden_name_lang.NDX"}));
      }
      if (!hit) {
        EXPECT_EQ(code, RuntimeError::kNone);
        break;
      }
      ++failures;
    }
  }
  std::printf("[ figures  ] INDEX ON, failed file operations: %d\n", failures);
}

// A stored expression of 100 characters has no room for its zero: a new header would
// hold it cut, so the rebuild refuses instead of writing keys of another expression.
TEST_F(PrepareTest, RebuildRefusesAnExpressionItCannotStoreWhole) {
  WriteFiles({"B", "A"});
  NdxSpec spec;
  // 96 blanks and the four letters of NAME make 100 characters, one more than fits. Leading blanks
  // do not change the value, so the index itself is still usable.
  spec.expression = std::string(96, ' ') + "NAME";
  testing::WriteBytes(Path("T.NDX"), testing::BuildNdx(spec, {{"A     ", 2}, {"B     ", 1}}));
  const std::vector<uint8_t> before = testing::ReadBytes(Path("T.NDX"));
  EXPECT_EQ(Prepare("T.NDX").verdict, IndexVerdict::kUsable);
  EXPECT_EQ(DbRebuildIndexFile("T.NDX"), "the key expression is longer than 99 characters");
  // The refusal has to come before anything is written: the old index stays as it was, byte for
  // byte.
  EXPECT_EQ(testing::ReadBytes(Path("T.NDX")), before);
}

TEST_F(PrepareTest, RebuildFindsTheFileAsPrepareDoes) {
  WriteFiles({"B", "A"});
  std::rename(Path("T.NDX").c_str(), Path("Namen_Index.NDX").c_str());
  DbOpen("T.DBF");
  // Asked in other letter case and without extension, the rebuild must find Namen_Index.NDX; an
  // empty text means success.
  EXPECT_EQ(DbRebuildIndexFile("namen_index"), "");
  EXPECT_EQ(DbRebuildIndexFile("fehlt.ndx"), "not found");
  EXPECT_EQ(testing::WalkNdx(testing::ReadBytes(Path("Namen_Index.NDX"))).entries.size(), 2u);
}

}  // namespace
}  // namespace zemlak
