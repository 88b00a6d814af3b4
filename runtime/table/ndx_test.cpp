/*
 * Checks index upkeep and SORT TO by running table commands on small tables written to disk and
 * comparing the record orders that result. An index test writes T.DBF and T.NDX, opens them as the
 * current work area and changes or seeks records; the outcome is read by walking the tree in the
 * file, by SKIP, or both. The fixture's Walk() flushes the index first, so tests of when pages
 * reach the disk read the file directly instead. The sort tests write a new table S and read its
 * records back in their stored order.
 */
#include "runtime/table/ndx.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/memo.h"
#include "runtime/platform/platform.h"
#include "runtime/table/locking.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_test_support.h"

namespace zemlak {
namespace {

using testing::NdxSpec;
using testing::NdxWalk;

class IndexTest : public testing::NdxTest {};

// Pads with blanks to the six bytes of NAME, as WriteFiles pads its keys, so the result matches
// stored key bytes exactly.
std::string Key6(std::string_view k) {
  std::string key(k);
  key.resize(6, ' ');
  return key;
}

// With no records the root is still a real page, an empty leaf at page 1, and GO TOP leaves BOF
// and EOF both set.
TEST_F(IndexTest, ReindexOfAnEmptyTableWritesOneEmptyLeaf) {
  WriteFiles({});
  Open();
  ASSERT_EQ(DbReindex(), 0);
  const NdxWalk walk = Walk();
  EXPECT_EQ(walk.fault, "");
  EXPECT_EQ(walk.root, 1u);
  EXPECT_EQ(walk.next_free, 2u);
  EXPECT_TRUE(walk.entries.empty());
  DbGoTo(-1);
  EXPECT_TRUE(DbBof());
  EXPECT_TRUE(DbEof());
  EXPECT_EQ(DbRecNo(), 0u);
}

// Five entries exceed the four a page holds, so Split moves 5 / 2 = 2 of them, A and B, to a new
// left page. C, D and E stay in the old page, and B, the greatest key on the left, becomes the
// separator in a new root.
TEST_F(IndexTest, FifthAscendingKeySplitsTheLeafTwoToThree) {
  // The index starts empty although the table has five records, so the entries come solely from
  // the IndexInsert calls below.
  WriteFiles({"A", "B", "C", "D", "E"}, {}, true);
  OpenUnordered();
  for (uint32_t r = 1; r <= 5; ++r) IndexInsert(Index(), Key6(std::string(1, char('A' + r - 1))), r);
  const NdxWalk walk = Walk();
  ASSERT_EQ(walk.fault, "");
  EXPECT_EQ(walk.levels, 2u);
  // The bytes must be read after Walk(), which flushes the pages and header to the file.
  const std::vector<uint8_t> file = testing::ReadBytes(Path("T.NDX"));
  const size_t root = size_t{walk.root} * 512;
  ASSERT_EQ(testing::U32At(file, root), 1u);
  // In a page, a 4-byte count comes first, then entries of child (4 bytes), record number (4) and
  // key; the first key therefore starts at 4 + 4 + 4 = 12.
  EXPECT_EQ(testing::AsText({file.begin() + root + 12, file.begin() + root + 18}), Key6("B"));
  const uint32_t left = testing::U32At(file, root + 4);
  // The root has one key, so its rightmost child stands where a second entry would begin, one
  // 16-byte entry further on.
  const uint32_t right = testing::U32At(file, root + 4 + 16);
  EXPECT_EQ(testing::U32At(file, left * 512), 2u);
  EXPECT_EQ(testing::U32At(file, right * 512), 3u);
  EXPECT_EQ(right, 1u) << "the old page keeps the upper half";
  EXPECT_EQ(Recs(walk), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
}

TEST_F(IndexTest, DeletingLastKeysKeepsSeparatorsExact) {
  WriteFiles({"A", "B", "C", "D", "E"});
  Open();
  ASSERT_EQ(DbReindex(), 0);
  struct Step {
    uint32_t rec;
    const char* value;
    std::vector<uint32_t> order;
  };
  // maxKeys 4: after REINDEX the leaves are [A B C D] [E] under the root [D].
  const Step steps[] = {
      {4, "Z", {1, 2, 3, 5, 4}},  // D, last of its leaf: the root's key becomes C
      {5, "Y", {1, 2, 3, 5, 4}},  // E, first of [E Z]: removed in place
      {3, "X", {1, 2, 3, 5, 4}},  // C, last again: the root's key becomes B
      {1, "W", {2, 1, 3, 5, 4}},  // leaves [B] [W X Y Z]
      {2, "V", {2, 1, 3, 5, 4}},  // B, the only key of its leaf: the root loses its entry
  };
  // The steps build on one another: each needs the tree left by the step before. In the last one
  // the root is left with no key and a single child; inserting V overfills [W X Y Z], which splits
  // into [V W] and [X Y Z] and gives the root the key W.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.rec);
    DbGoTo(static_cast<int32_t>(s.rec));
    DbReplace("NAME", std::string_view(s.value));
    const NdxWalk walk = Walk();
    ASSERT_EQ(walk.fault, "");
    EXPECT_EQ(Recs(walk), s.order);
    EXPECT_EQ(SkipOrder(), s.order);
  }
}

// A key to seek under given EXACT and SOFTSEEK settings, and where the table must stand
// afterwards.
struct SeekCase {
  const char* key;
  bool exact;
  bool softseek;
  bool found;
  uint32_t rec_no;
  bool eof;
};

TEST_F(IndexTest, SeekFindsPrefixesAndStopsAtTheBottomWhenMissing) {
  WriteFiles({"MEIER", "MAIER", "MUELLE", "BAUER", "MAIER"});
  Open();
  ASSERT_EQ(DbReindex(), 0);
  // The index order is BAUER 4, MAIER 2, MAIER 5, MEIER 1, MUELLE 3. Among equal keys the lower
  // record is found first. A plain miss ends on record 3, the bottom, with EOF set; with SOFTSEEK,
  // MB stops at the next greater key, MEIER, still not found but not at EOF.
  const SeekCase cases[] = {
      {"MAIER", false, false, true, 2, false}, {"MA", false, false, true, 2, false},
      {"MEI", false, false, true, 1, false},   {"MB", false, false, false, 3, true},
      {"MA", true, false, false, 3, true},     {"MAIER ", true, false, true, 2, false},
      {"MB", false, true, false, 1, false},    {"ZZ", false, true, false, 3, true},
      {"", false, false, true, 4, false},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(std::string(c.key) + (c.exact ? " exact" : "") + (c.softseek ? " softseek" : ""));
    SetBlock().exact = c.exact;
    SetBlock().softseek = c.softseek;
    EXPECT_EQ(DbSeek(c.key), c.found);
    EXPECT_EQ(DbRecNo(), c.rec_no);
    EXPECT_EQ(DbEof(), c.eof);
    EXPECT_EQ(DbCurrent()->found, c.found);
  }
}

TEST_F(IndexTest, SkipFollowsTheKeysAndStopsAtBothEnds) {
  WriteFiles({"D", "B", "*C", "A", "B"});
  Open();
  ASSERT_EQ(DbReindex(), 0);
  // Record 3 is marked deleted but keeps its index entry, so it is visited while DELETED is off.
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{4, 2, 5, 3, 1}));
  DbGoTo(-1);
  DbSkip(-1);
  EXPECT_TRUE(DbBof());
  EXPECT_EQ(DbRecNo(), 4u);
  DbGoTo(-2);
  EXPECT_EQ(DbRecNo(), 1u);
  DbSkip(1);
  EXPECT_TRUE(DbEof());
  EXPECT_EQ(DbRecNo(), 1u);
  // EOF counts as a position after the last key: stepping back from it reaches the last record
  // itself, so the number stays 1 and only EOF changes.
  DbSkip(-1);
  EXPECT_EQ(DbRecNo(), 1u);
  EXPECT_FALSE(DbEof());
  // DELETED on: record 3 (key C) is passed over both ways.
  SetBlock().deleted = true;
  DbGoTo(5);
  DbSkip(1);
  EXPECT_EQ(DbRecNo(), 1u);
  DbSkip(-1);
  EXPECT_EQ(DbRecNo(), 5u);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{4, 2, 5, 1}));
}

TEST_F(IndexTest, UniqueIndexKeepsTheFirstRecordOfEachKey) {
  NdxSpec spec;
  spec.unique = true;
  WriteFiles({"A", "B", "A", "C", "B"}, spec);
  Open();
  ASSERT_EQ(DbReindex(), 0);
  EXPECT_EQ(Recs(Walk()), (std::vector<uint32_t>{1, 2, 4}));
  DbAppendBlank();
  // A is already held by record 1, so IndexInsert returns without adding and record 6 ends with no
  // entry. Record 7 becomes D, a new key, and gets one.
  DbReplace("NAME", std::string_view("A"));
  DbAppendBlank();
  DbReplace("NAME", std::string_view("D"));
  const NdxWalk walk = Walk();
  EXPECT_EQ(walk.fault, "");
  // The first APPEND BLANK's blank key was new, and went when it became A.
  EXPECT_EQ(Recs(walk), (std::vector<uint32_t>{1, 2, 4, 7}));
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{1, 2, 4, 7}));
}

// Negative values are included because the keys are 8-byte doubles, whose raw bytes do not sort by
// value. NUM starts as the record number, so record 4 keeps 4 and the order is -40, -5, 4, 12.
TEST_F(IndexTest, NumericKeysOrderByValue) {
  NdxSpec spec;
  spec.key_len = 8;
  spec.numeric = true;
  spec.expression = "NUM";
  WriteFiles({"A", "B", "C", "D"}, spec);
  Open(true);
  DbGoTo(1);
  DbReplace("NUM", -5.0);
  DbGoTo(2);
  DbReplace("NUM", 12.0);
  DbGoTo(3);
  DbReplace("NUM", -40.0);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{3, 1, 4, 2}));
  // A rebuild must give the same order as the single updates made above.
  ASSERT_EQ(DbReindex(), 0);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{3, 1, 4, 2}));
  EXPECT_TRUE(DbSeek('N', KeyValue(4.0)));
  EXPECT_EQ(DbRecNo(), 4u);
  EXPECT_FALSE(DbSeek('N', KeyValue(5.0)));
  EXPECT_TRUE(DbEof());
}

TEST_F(IndexTest, AppendAndPackKeepTheIndexInStep) {
  WriteFiles({"C", "A", "B"});
  Open();
  ASSERT_EQ(DbReindex(), 0);
  DbAppendBlank();
  DbReplace("NAME", std::string_view("AA"));
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{2, 4, 3, 1}));
  DbGoTo(2);
  DbDelete(1, {});
  DbPack();
  const NdxWalk walk = Walk();
  EXPECT_EQ(walk.fault, "");
  // PACK drops record 2 and renumbers the rest: C stays 1, B becomes 2 and AA becomes 3, so the
  // key order AA, B, C reads 3, 2, 1.
  EXPECT_EQ(Recs(walk), (std::vector<uint32_t>{3, 2, 1}));
  EXPECT_EQ(DbRecNo(), 3u) << "PACK ends on the first key";
}

TEST_F(IndexTest, CommitPutsTheIndexPagesIntoTheFile) {
  WriteFiles({"C", "A", "B"});
  Open();
  for (const char* name : {"E", "D", "F", "AA", "G"}) {
    DbAppendBlank();
    DbReplace("NAME", std::string_view(name));
  }
  // Walk() would flush the index and hide what is being tested, so the file is read as it stands.
  const NdxWalk stale = testing::WalkNdx(testing::ReadBytes(Path("T.NDX")));
  EXPECT_EQ(stale.entries.size(), 3u) << "pages wait in the cache";
  DbCommit();
  const NdxWalk walk = testing::WalkNdx(testing::ReadBytes(Path("T.NDX")));
  EXPECT_EQ(walk.fault, "");
  EXPECT_EQ(Recs(walk), (std::vector<uint32_t>{2, 7, 3, 1, 5, 4, 6, 8}));
}

TEST_F(IndexTest, SharedAccessPutsPagesAndHeaderIntoTheFileAtOnce) {
  WriteFiles({"C", "A", "B"});
  // Turns the network mode on for the test and off in the destructor, so a failed ASSERT, which
  // returns early, cannot leave it on for later tests.
  struct Network {
    Network() { Set(platform::NetworkMode::kAll); }
    ~Network() { Set(platform::NetworkMode::kNone); }
    static void Set(platform::NetworkMode mode) {
      platform::SetNetwork(mode);
      DbNetDetect();
    }
  } network;
  // Must be set before Open(), since the table is to be opened for shared use.
  SetBlock().exclusive = false;
  Open();
  ASSERT_TRUE(DbShared(*DbCurrent()));
  for (const char* name : {"E", "D", "F", "AA", "G"}) {
    DbAppendBlank();
    DbReplace("NAME", std::string_view(name));
  }
  // Read with no commit or flush, and before DbCloseAll, so that closing cannot be what wrote the
  // pages. Eight keys need more than one leaf, so the header must also name the new root.
  const NdxWalk walk = testing::WalkNdx(testing::ReadBytes(Path("T.NDX")));
  DbCloseAll();
  EXPECT_EQ(walk.fault, "");
  EXPECT_EQ(Recs(walk), (std::vector<uint32_t>{2, 7, 3, 1, 5, 4, 6, 8}));
}

TEST_F(IndexTest, ControllingIndexOrdersTheTableFromOpening) {
  WriteFiles({"C", "A", "B"});
  Open();
  ASSERT_EQ(DbReindex(), 0);
  DbClose();
  Open();
  // Opening stands on the first key, A in record 2, not on record 1.
  EXPECT_EQ(DbRecNo(), 2u);
  EXPECT_EQ(SkipOrder(), (std::vector<uint32_t>{2, 3, 1}));
}

TEST_F(IndexTest, AnIndexWithoutKeyFunctionIsRefused) {
  WriteFiles({"A"});
  const IndexSpec spec{"T.NDX", {}, 'C'};
  EXPECT_EQ(testing::FatalCode([&] { DbOpen("T.DBF", false, "", std::span(&spec, 1)); }),
            RuntimeError::kNoKeyFunction);
}

TEST_F(IndexTest, KeyExpressionMarksTheFieldsItNames) {
  struct Case {
    const char* expression;
    uint16_t name_mask;
    uint16_t num_mask;
  };
  // Bit 1 (value 2) stands for the table's one index. Field names match in either case, and NAMEX
  // does not count as NAME. When no field is recognised both are marked, since IndexUpdateKeys
  // skips an index whose bit is absent and its entry would go stale.
  const Case cases[] = {
      {"NAME", 2, 0}, {"upper(name)+STR(num,5)", 2, 2}, {"NAMEX", 2, 2}, {"", 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expression);
    NdxSpec spec;
    spec.expression = c.expression;
    WriteFiles({"A"}, spec);
    Open();
    EXPECT_EQ(DbCurrent()->fields[0].index_mask, c.name_mask);
    EXPECT_EQ(DbCurrent()->fields[1].index_mask, c.num_mask);
    DbClose();
  }
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

class SortToTest : public testing::NdxTest {
 protected:
  // The NAME values of table `name`, opened in another area, in record order.
  std::vector<std::string> Names(std::string_view name) {
    // The caller's area is remembered and made current again, because the tests go on sorting T
    // after reading S.
    WorkArea* here = DbCurrent();
    DbSelect("9");
    DbOpen(name);
    std::vector<std::string> names;
    for (DbGoTo(-1); !DbEof(); DbSkip(1)) names.push_back(std::string(TrimRight(DbFieldGet("NAME"))));
    DbClose();
    DbSetCurrent(here);
    return names;
  }
  // For an all-blank value find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an
  // empty view.
  static std::string_view TrimRight(std::string_view s) { return s.substr(0, s.find_last_not_of(' ') + 1); }
};

TEST_F(SortToTest, SortsByTheNamedFieldsWithTheirFlags) {
  WriteFiles({"b", "A", "C", "A", "c"});
  DbOpen("T.DBF");
  const double nums[] = {3, -40, 12, -5, 0};
  for (int r = 1; r <= 5; ++r) {
    DbGoTo(r);
    DbReplace("NUM", nums[r - 1]);
  }
  struct Case {
    std::vector<SortField> fields;
    std::vector<std::string> names;
  };
  // Without flags capitals sort before small letters, by byte value. With kSortUpper C and c are
  // equal and stay in record order, unless a second field decides: there NUM descending puts C
  // (12) before c (0).
  const Case cases[] = {
      {{{"NAME", 0}}, {"A", "A", "C", "b", "c"}},
      {{{"NAME", kSortUpper}}, {"A", "A", "b", "C", "c"}},
      {{{"NAME", kSortDescending}}, {"c", "b", "C", "A", "A"}},
      {{{"NUM", 0}}, {"A", "A", "c", "b", "C"}},
      {{{"NAME", kSortUpper}, {"NUM", kSortDescending}}, {"A", "A", "b", "C", "c"}},
      {{{"NUM", kSortDescending}}, {"C", "b", "c", "A", "A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0] + c.names[1] + c.names[2]);
    EXPECT_EQ(DbSortTo("S", 0, {}, c.fields), 5);
    EXPECT_EQ(Names("S.DBF"), c.names);
  }
  // A scope and a condition: NEXT 3 from record 2, without record 3.
  DbGoTo(2);
  const SortField by_name[] = {{"NAME", 0}};
  // The count limits the records scanned, not those accepted: records 2, 3 and 4 are read and 3 is
  // refused, leaving two.
  EXPECT_EQ(DbSortTo("S", 3, [] { return DbRecNo() == 3 ? 0 : 1; }, by_name), 2);
  EXPECT_EQ(Names("S.DBF"), (std::vector<std::string>{"A", "A"}));
  EXPECT_EQ(testing::FatalCode([] {
              const SortField none[] = {{"NOPE", 0}};
              DbSortTo("S", 0, {}, none);
            }),
            RuntimeError::kNoField);
}

}  // namespace
}  // namespace zemlak

namespace zemlak {
namespace {

// The memo field holds a block number, right-aligned in ten characters: OTTO points to block 2
// (zweite), EMIL to block 1 (erste), and ANNA's is blank, meaning no text. Sorting reverses the
// places of OTTO and ANNA, so a text tied to the record position would show up under the wrong
// name.
TEST_F(SortToTest, MemoTextsTravelWithTheirRecords) {
  testing::TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"NAME", 'C', 6}, {"NOTIZ", 'M', 10}};
  spec.records = {" OTTO           2", " ANNA            ", " EMIL           1"};
  Write("M.DBF", spec);
  testing::WriteBytes(Path("m.dbt"), testing::BuildMemo({"erste", "zweite"}));
  DbOpen("M");
  const SortField by_name[] = {{"NAME", 0}};
  EXPECT_EQ(DbSortTo("S", 0, {}, by_name), 3);
  DbOpen("S");
  ASSERT_TRUE(DbCurrent()->has_memo);
  const char* names[] = {"ANNA  ", "EMIL  ", "OTTO  "};
  const char* texts[] = {"", "erste", "zweite"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(names[i], DbFieldGet("NAME"));
    EXPECT_EQ(texts[i], DbMemoText("NOTIZ"));
    DbSkip(1);
  }
}

}  // namespace
}  // namespace zemlak
