#include "runtime/table/navigation.h"

#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/table/fields.h"
#include "runtime/table/locate.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::TableSpec;

struct Position {
  uint32_t rec_no;
  bool bof;
  bool eof;
  friend bool operator==(const Position&, const Position&) = default;
};

std::ostream& operator<<(std::ostream& out, const Position& p) {
  return out << "{" << p.rec_no << ", bof " << p.bof << ", eof " << p.eof << "}";
}

Position Here() { return {DbRecNo(), DbBof(), DbEof()}; }

class NavigationTest : public testing::TableTest {
 protected:
  // Records 1..n with NR holding their number; `deleted` lists the marked ones.
  void Open(int n, std::vector<int> deleted = {}) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 3}};
    for (int i = 1; i <= n; ++i) {
      const bool marked = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
      std::string nr = std::to_string(i);
      spec.records.push_back(std::string(marked ? "*" : " ") + std::string(3 - nr.size(), ' ') +
                             nr);
    }
    Write("T.DBF", spec);
    DbOpen("T");
  }
};

struct Step {
  const char* what;
  char op;  // 'g' GO, 's' SKIP
  int32_t arg;
  Position after;
};

void RunSteps(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == 'g') {
      EXPECT_EQ(static_cast<int32_t>(s.after.rec_no), DbGoTo(s.arg));
    } else {
      EXPECT_EQ(static_cast<int32_t>(s.after.rec_no), DbSkip(s.arg));
    }
    EXPECT_EQ(s.after, Here());
    EXPECT_EQ(std::vector<std::string>(), DbCheckInvariants(*DbCurrent()));
  }
}

TEST_F(NavigationTest, EmptyTableStaysAtBothEnds) {
  Open(0);
  RunSteps({
      {"GO TOP", 'g', kDbTop, {0, true, true}},
      {"GO BOTTOM", 'g', kDbBottom, {0, true, true}},
      {"SKIP 1", 's', 1, {0, true, true}},
      {"SKIP -1", 's', -1, {0, true, true}},
      {"SKIP 0", 's', 0, {0, true, true}},
      {"GO 3", 'g', 3, {0, true, true}},
  });
  EXPECT_FALSE(DbDeleted());
}

TEST_F(NavigationTest, MovesAndEndsOfFiveRecords) {
  Open(5);
  RunSteps({
      {"GO 9 sets EOF on the last", 'g', 9, {5, false, true}},
      {"SKIP -1 after EOF stays on the last", 's', -1, {5, false, false}},
      {"GO 0 is TOP", 'g', 0, {1, false, false}},
      {"GO 3", 'g', 3, {3, false, false}},
      {"GO -7 is TOP", 'g', -7, {1, false, false}},
      {"SKIP -1 on the first sets BOF", 's', -1, {1, true, false}},
      {"SKIP 1 after BOF stays on the first", 's', 1, {1, false, false}},
      {"SKIP 3", 's', 3, {4, false, false}},
      {"SKIP 5 runs past the end", 's', 5, {5, false, true}},
      {"SKIP 1 at EOF", 's', 1, {5, false, true}},
      {"GO BOTTOM", 'g', kDbBottom, {5, false, false}},
      {"SKIP -10 runs before the start", 's', -10, {1, true, false}},
      {"SKIP 0 clears BOF", 's', 0, {1, false, false}},
  });
}

TEST_F(NavigationTest, FieldsReadBlankOffEitherEnd) {
  Open(5);
  DbGoTo(9);
  EXPECT_EQ("   ", DbFieldGet("NR"));
  DbSkip(-1);
  EXPECT_EQ("  5", DbFieldGet("NR"));
  DbGoTo(1);
  DbSkip(-1);
  EXPECT_EQ("   ", DbFieldGet("NR"));
  DbSkip(1);
  EXPECT_EQ("  1", DbFieldGet("NR"));
}

TEST_F(NavigationTest, DeletedSettingHidesMarkedRecordsFromMovesButNotFromGo) {
  Open(6, {1, 3, 6});
  RunSteps({
      {"DELETED off: GO TOP is 1", 'g', kDbTop, {1, false, false}},
      {"DELETED off: SKIP visits 2", 's', 1, {2, false, false}},
      {"DELETED off: SKIP visits 3", 's', 1, {3, false, false}},
  });
  SetBlock().deleted = true;
  RunSteps({
      {"GO TOP passes 1", 'g', kDbTop, {2, false, false}},
      {"SKIP 1 from 2 passes 3", 's', 1, {4, false, false}},
      {"GO 3 still reaches 3", 'g', 3, {3, false, false}},
      {"GO BOTTOM passes 6", 'g', kDbBottom, {5, false, false}},
      {"SKIP 1 from the last visible", 's', 1, {5, false, true}},
      {"SKIP -3 from EOF", 's', -3, {2, false, false}},
      {"SKIP -1 from the first visible", 's', -1, {2, true, false}},
  });
  SetBlock().deleted = false;
}

TEST_F(NavigationTest, EverythingDeletedEndsOnTheFirstRecord) {
  Open(4, {1, 2, 3, 4});
  SetBlock().deleted = true;
  RunSteps({
      {"GO TOP runs out and falls back", 'g', kDbTop, {1, false, true}},
      {"SKIP 0 finds nothing visible", 's', 0, {1, true, false}},
  });
  SetBlock().deleted = false;
}

TEST_F(NavigationTest, DeletedIsFalseAtEofEvenOnAMarkedLastRecord) {
  Open(3, {3});
  DbGoTo(3);
  EXPECT_TRUE(DbDeleted());
  DbSkip(1);
  EXPECT_TRUE(DbEof());
  EXPECT_FALSE(DbDeleted());
}

TEST_F(NavigationTest, FilterHidesRecordsFromMoves) {
  Open(6);
  DbSetFilter([] { return DbFieldNumber("NR") == 2 || DbFieldNumber("NR") == 5 ? 1 : 0; });
  RunSteps({
      {"GO TOP", 'g', kDbTop, {2, false, false}},
      {"SKIP 1", 's', 1, {5, false, false}},
      {"SKIP 1 past the last visible", 's', 1, {5, false, true}},
      {"GO BOTTOM", 'g', kDbBottom, {5, false, false}},
      {"GO 4 is not filtered", 'g', 4, {4, false, false}},
  });
  DbSetFilter({});
  EXPECT_EQ(5, DbSkip(1));
}

TEST_F(NavigationTest, WithoutTableMovesReportCodeSeven) {
  EXPECT_EQ(-1, DbGoTo(1));
  EXPECT_EQ(RuntimeError::kNoTable, RtStatus());
  RtSetStatus(RuntimeError::kNone);
  EXPECT_EQ(-1, DbSkip(1));
  EXPECT_EQ(RuntimeError::kNoTable, RtStatus());
  RtSetStatus(RuntimeError::kNone);
}

TEST_F(NavigationTest, MovingOnlyReadsRecordsWhenTheyAreNeeded) {
  Open(5);
  DbGoTo(4);
  EXPECT_EQ(1u, DbCurrent()->buf_rec_no);
  EXPECT_EQ("  4", DbFieldGet("NR"));
  EXPECT_EQ(4u, DbCurrent()->buf_rec_no);
}

TEST_F(NavigationTest, SeekWithoutIndexFindsNothing) {
  Open(3);
  EXPECT_FALSE(DbSeek("2"));
  EXPECT_EQ((Position{3, false, true}), Here());
  EXPECT_FALSE(DbFound());
}

}  // namespace
}  // namespace zemlak
