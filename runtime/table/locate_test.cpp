/*
 * Checks searches and relations on small tables whose records carry their own number in NR and a
 * target record number in REF. LocateTest supplies the table builder and a condition that hits
 * chosen records; RelationTest adds a parent and child linked through REF. The expectations cover
 * the found flag, the record number and EOF together, because a search or a relation can change
 * each of them separately.
 */
#include "runtime/table/locate.h"

#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using testing::FatalCode;
using testing::TableSpec;

class LocateTest : public testing::TableTest {
 protected:
  // Records 1..n; field REF holds `refs[i]` (or the record number).
  void Make(std::string_view name, int n, std::vector<int> refs = {}) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 3}, {"REF", 'N', 3}};
    for (int i = 1; i <= n; ++i) {
      const std::string nr = std::to_string(i);
      const std::string ref = std::to_string(refs.empty() ? i : refs[i - 1]);
      // One blank for the delete flag, then both numbers right-aligned to three characters, as in
      // "   1  5". Numbers of more than three digits would make the unsigned padding length wrap
      // around.
      spec.records.push_back(" " + std::string(3 - nr.size(), ' ') + nr +
                             std::string(3 - ref.size(), ' ') + ref);
    }
    Write(std::string(name) + ".DBF", spec);
    DbOpen(name);
  }
  // The lambda owns its copy of the hits and asks for the record number on each evaluation, so it
  // follows the search as it moves.
  static DbCondition RecordIs(std::vector<int> hits) {
    return [hits] {
      return std::find(hits.begin(), hits.end(), static_cast<int>(DbRecNo())) != hits.end() ? 1 : 0;
    };
  }
};

TEST_F(LocateTest, LocateAndContinueOverAllRecords) {
  Make("T", 10);
  EXPECT_TRUE(DbLocate(0, RecordIs({7})));
  EXPECT_TRUE(DbFound());
  EXPECT_EQ(7u, DbRecNo());
  EXPECT_FALSE(DbContinue());
  EXPECT_FALSE(DbFound());
  EXPECT_TRUE(DbEof());
  EXPECT_TRUE(DbLocate(0, RecordIs({3, 8})));
  EXPECT_EQ(3u, DbRecNo());
  EXPECT_TRUE(DbContinue());
  EXPECT_EQ(8u, DbRecNo());
}

// The flag is planted before each search, so a result left untouched can be told from one that was
// set. Starting ALL at record 4 shows that the search goes back to the top.
TEST_F(LocateTest, LocateWithoutHitOrStoppedEarly) {
  struct Case {
    const char* what;
    int start;
    int32_t count;
    DbCondition cond;
    bool found_before;
    bool found;
    uint32_t rec_no;
    bool eof;
  };
  const std::vector<Case> cases = {
      {"ALL without a hit", 4, 0, RecordIs({}), true, false, 10, true},
      {"stop at the first record", 4, 0, [] { return -1; }, true, false, 1, false},
      {"NEXT 3 from 2 without a hit keeps FOUND", 2, 3, RecordIs({}), true, true, 4, false},
      {"NEXT 3 from 2 without a hit keeps not found", 2, 3, RecordIs({}), false, false, 4, false},
      {"NEXT 3 from 2 hits 3", 2, 3, RecordIs({3}), false, true, 3, false},
      {"NEXT 5 from 8 runs into EOF", 8, 5, RecordIs({}), true, false, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Make("T", 10);
    DbCurrent()->found = c.found_before;
    DbGoTo(c.start);
    EXPECT_EQ(c.found, DbLocate(c.count, c.cond));
    EXPECT_EQ(c.rec_no, DbRecNo());
    EXPECT_EQ(c.eof, DbEof());
    DbClose();
  }
}

// The failed search stops at EOF with part of its ALL scope left, so DbContinue does enter
// DbLocate again and ends on the EOF check there.
TEST_F(LocateTest, ContinueAfterAFailedLocateFindsEof) {
  Make("T", 4);
  EXPECT_FALSE(DbLocate(0, RecordIs({})));
  EXPECT_FALSE(DbContinue());
  EXPECT_TRUE(DbEof());
}

TEST_F(LocateTest, EmptyTableAndNoTable) {
  Make("T", 0);
  EXPECT_FALSE(DbLocate(0, RecordIs({1})));
  DbClose();
  EXPECT_FALSE(DbLocate(0, RecordIs({1})));
  EXPECT_EQ(RuntimeError::kNoTable, RtStatus());
  RtSetStatus(RuntimeError::kNone);
  EXPECT_FALSE(DbContinue());
  EXPECT_FALSE(DbFound());
  RtSetStatus(RuntimeError::kNone);
}

class RelationTest : public LocateTest {
 protected:
  // Leaves ELTERN current in area 2, related to KIND in area 1. Setting the relation moves nothing
  // by itself; KIND follows from the next move of ELTERN.
  void SetUp() override {
    LocateTest::SetUp();
    Make("KIND", 6);
    DbSelect("2");
    Make("ELTERN", 3, {5, 2, 9});
    DbSetRelation("KIND", false, 'I', [] { return KeyValue(DbFieldNumber("REF")); });
  }
};

TEST_F(RelationTest, RecordNumberRelationMovesTheChild) {
  struct Case {
    int32_t go;
    uint32_t child_rec;
    bool child_eof;
  };
  // Record 3 refers to record 9, but KIND has only 6, so the child ends at EOF with record number
  // 6.
  const Case cases[] = {{1, 5, false}, {2, 2, false}, {3, 6, true}, {kDbBottom, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.go);
    DbGoTo(c.go);
    EXPECT_EQ(c.child_rec, DbRecNo(1));
    EXPECT_EQ(c.child_eof, DbEof(1));
    EXPECT_EQ(2, DbCurrent()->area_no);
  }
  DbGoTo(1);
  DbSkip(1);
  EXPECT_EQ(2u, DbRecNo(1));
  // With the parent at EOF, the child is put at EOF directly, whatever its key yields.
  DbSkip(5);
  EXPECT_TRUE(DbEof(2));
  EXPECT_TRUE(DbEof(1));
}

TEST_F(RelationTest, ClosingTheChildRemovesTheParentsRelation) {
  DbSelect("KIND");
  DbClose();
  DbSelect("ELTERN");
  EXPECT_TRUE(DbCurrent()->relations.empty());
  EXPECT_EQ(2, DbGoTo(2));
}

TEST_F(RelationTest, CyclesAndSelfRelationsEnd) {
  DbSelect("KIND");
  DbSetRelation("ELTERN", false, 'I', [] { return KeyValue(DbFieldNumber("REF")); });
  // KIND's record 3 sends ELTERN to 3. Following ELTERN's REF of 9 back would push KIND to EOF, so
  // its staying on 3 proves the cycle was cut.
  DbGoTo(3);
  EXPECT_EQ(3u, DbRecNo(1));
  EXPECT_EQ(3u, DbRecNo(2));
  DbSetRelation("KIND", true, 'I', [] { return KeyValue(1.0); });
  EXPECT_EQ(2u, DbCurrent()->relations.size());
  // The self relation would pull KIND to record 1 if it were followed. REF 4 lies beyond ELTERN's
  // three records, which leaves that table on 3.
  EXPECT_EQ(4, DbGoTo(4));
  EXPECT_EQ(3u, DbRecNo(2));
}

TEST_F(RelationTest, ClearingAndReplacingRelations) {
  WorkArea* child = DbAreaByNo(1);
  EXPECT_EQ(1u, child->child_of.size());
  DbSetRelation("KIND", true, 'I', [] { return KeyValue(1.0); });
  EXPECT_EQ(2u, DbCurrent()->relations.size());
  DbSetRelation("", false, 'I', {});
  EXPECT_TRUE(DbCurrent()->relations.empty());
  EXPECT_TRUE(child->child_of.empty());
  EXPECT_EQ(RuntimeError::kBadArea, FatalCode([] { DbSetRelation("NIRGENDS", false, 'I', {}); }));
  // The relation is stored without a key function, so DbRelate passes over it and the child stays
  // on record 1 while the parent moves.
  DbSetRelation("KIND", false, 'I', {});
  DbGoTo(kDbTop);
  DbGoTo(3);
  EXPECT_EQ(1u, child->rec_no);
}

}  // namespace
}  // namespace zemlak
