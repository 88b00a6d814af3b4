/*
 * Checks where record moves leave the pointer, its end flags and the field values, on small tables
 * written afresh for the tests. The navigation tests mostly run scripts: a list of moves is played
 * on the current area, and after each move the returned number, the position and the area's
 * invariants are compared, so every row depends on where the row before it ended. The walk test
 * instead plays one long script twice per configuration, without and with a filter that hides
 * nothing, and demands equal traces. DELETED, exclusive use and the network mode are runtime-wide
 * settings, so tests that change them put them back.
 */
#include "runtime/table/navigation.h"

#include <gtest/gtest.h>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/platform/platform.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/locate.h"
#include "runtime/table/locking.h"
#include "runtime/table/ndx_test_support.h"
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

// Reads the current area through the public functions; with no table open it yields 0 with both
// flags set.
Position Here() { return {DbRecNo(), DbBof(), DbEof()}; }

// Writes and opens a one-field table whose NR equals the record number, so a field read proves
// which record is in the buffer.
class NavigationTest : public testing::TableTest {
 protected:
  // Records 1..n with NR holding their number; `deleted` lists the marked ones.
  void Open(int n, std::vector<int> deleted = {}) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 3}};
    for (int i = 1; i <= n; ++i) {
      const bool marked = std::find(deleted.begin(), deleted.end(), i) != deleted.end();
      std::string nr = std::to_string(i);
      // A record is the deletion flag followed by the number right-aligned in three columns: a
      // marked record 3 becomes "*  3". The padding is an unsigned subtraction, so n must not
      // exceed 999.
      spec.records.push_back(std::string(marked ? "*" : " ") + std::string(3 - nr.size(), ' ') +
                             nr);
    }
    Write("T.DBF", spec);
    DbOpen("T");
  }
};

// One row of a script: the move, and the position expected once it has been made.
struct Step {
  const char* what;
  char op;  // 'g' GO, 's' SKIP
  int32_t arg;
  Position after;
};

// Plays the rows in order on the current area without resetting it between them. A table must be
// open, because DbCurrent() is dereferenced after each move.
void RunSteps(const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == 'g') {
      // The returned number must agree with RECNO() afterwards; the cast only matches the signed
      // return type.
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
  // EOF counts as a place behind record 5 and BOF as one before record 1, though rec_no stays on
  // the record. So SKIP -1 from EOF gives 5 and SKIP 1 from BOF gives 1, each just clearing the
  // flag, while SKIP 3 from record 1 gives 4.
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
  // rec_no is 5 both before and after this step; only EOF is cleared. The buffer therefore has to
  // change from blanks to record 5 although the number did not move.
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
  // With 1, 3 and 6 marked, the visible records are 2, 4 and 5. SKIP -3 from EOF counts only
  // those: 5, 4, then 2. GO 3 names its record and so lands on a hidden one.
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
  // With no visible record to stop on, the pointer rests on record 1 and only the flags tell the
  // outcome: EOF after GO TOP, BOF after SKIP 0.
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
  // The pointer keeps rec_no 3, a marked record, so the false result below comes from EOF and not
  // from the flag byte.
  DbSkip(1);
  EXPECT_TRUE(DbEof());
  EXPECT_FALSE(DbDeleted());
}

TEST_F(NavigationTest, FilterHidesRecordsFromMoves) {
  Open(6);
  // The condition reads a field of the current record, so a move has to place the pointer on a
  // candidate before it can judge it.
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
  // Clears the pending code so that the next check sees only what DbSkip reports.
  RtSetStatus(RuntimeError::kNone);
  EXPECT_EQ(-1, DbSkip(1));
  EXPECT_EQ(RuntimeError::kNoTable, RtStatus());
  RtSetStatus(RuntimeError::kNone);
}

TEST_F(NavigationTest, MovingOnlyReadsRecordsWhenTheyAreNeeded) {
  Open(5);
  DbGoTo(4);
  // The buffer still holds record 1 from opening the table; GO 4 changed rec_no alone. The field
  // read below is what brings in record 4.
  EXPECT_EQ(1u, DbCurrent()->buf_rec_no);
  EXPECT_EQ("  4", DbFieldGet("NR"));
  EXPECT_EQ(4u, DbCurrent()->buf_rec_no);
}

TEST_F(NavigationTest, SeekWithoutIndexFindsNothing) {
  Open(3);
  EXPECT_FALSE(DbSeek("2"));
  // The extra parentheses keep the macro from splitting the braced initializer at its commas.
  EXPECT_EQ((Position{3, false, true}), Here());
  EXPECT_FALSE(DbFound());
}

// What a walk leaves after each move: the position, DELETED(), a field, and the
// position of the related table (0 without a relation).
struct WalkStep {
  Position at;
  bool deleted;
  std::string name;
  uint32_t child_rec_no;
  // Needed beside the number, because a child past its end keeps the rec_no of its last visible
  // record.
  bool child_eof;
  friend bool operator==(const WalkStep&, const WalkStep&) = default;
};

std::ostream& operator<<(std::ostream& out, const WalkStep& s) {
  return out << s.at << " deleted " << s.deleted << " '" << s.name << "' child " << s.child_rec_no
             << (s.child_eof ? " eof" : "");
}

// Moves of every kind, through both ends and back: GO ('g'), SKIP ('s'), one step
// forward ('f') or back ('b') as LOCATE and COPY take them (also with the other end's
// flag set), LOCATE of a name ('l'), and SKIP 1 right after another station appended
// a blank record ('a'; the append only where the table is shared).
struct Move {
  char op;
  // A record number or constant for 'g', a count for 's', a character code for 'l'; unused for the
  // other moves.
  int32_t arg;
};
// Sized for seven records. With all of them visible, GO TOP and six SKIP 1 reach record 7, the
// seventh sets EOF and two more repeat it; of the eight SKIP -1 that follow, the first returns to
// 7, the seventh reaches 1 and the last sets BOF.
const std::vector<Move> kMoves = {
    {'g', kDbTop}, {'s', 1},  {'s', 1},   {'s', 1},   {'s', 1},  {'s', 1},  {'s', 1},
    {'s', 1},      {'s', 1},  {'s', 1},   {'s', -1},  {'s', -1}, {'s', -1}, {'s', -1},
    {'s', -1},     {'s', -1}, {'s', -1},  {'s', -1},  {'s', 1},  {'s', 3},  {'s', -2},
    {'s', 10},     {'s', -3}, {'s', -10}, {'s', 0},   {'g', 4},  {'s', 0},  {'g', kDbBottom},
    {'f', 0},      {'f', 0},  {'b', 0},   {'g', 9},   {'s', -1}, {'g', 2},  {'b', 0},
    {'b', 0},      {'f', 0},  {'l', 'F'}, {'l', 'X'}, {'g', 1},  {'s', 7},  {'s', -7},
    {'s', -1},     {'f', 0},  {'f', 0},   {'f', 0},   {'f', 0},  {'f', 0},  {'f', 0},
    {'f', 0},      {'g', 9},  {'b', 0},   {'b', 0},   {'b', 0},  {'b', 0},  {'b', 0},
    {'b', 0},      {'b', 0},  {'g', 7},   {'a', 0},   {'s', 1},  {'s', -9},
};

class PlainWalkTest : public testing::NdxTest {
 protected:
  // Restores the shared settings and closes any areas left open before the base fixture cleans up.
  // DbNetDetect follows the mode change, as it does in the test.
  void TearDown() override {
    SetBlock().deleted = false;
    SetBlock().exclusive = true;
    testing::FatalCode([] { DbCloseAll(); });
    platform::SetNetwork(platform::NetworkMode::kNone);
    DbNetDetect();
    NdxTest::TearDown();
  }
  // Runs kMoves on the current table; `child` is the related area (or null).
  static std::vector<WalkStep> Walk(const WorkArea* child) {
    std::vector<WalkStep> steps;
    for (const Move& move : kMoves) {
      switch (move.op) {
        case 'g': DbGoTo(move.arg); break;
        case 's': DbSkip(move.arg); break;
        case 'f': DbSkipForward(*DbCurrent()); break;
        case 'b': DbSkipBackward(*DbCurrent()); break;
        case 'a':
          // Leaves only the switch: where area 3 is not open the move does nothing, but a step is
          // still recorded, so traces keep one entry per move.
          if (DbAreaByNo(3) == nullptr) break;
          // Area 3 holds the same file and plays the other station. Area 1 must be current again
          // before the SKIP, which then meets a table that grew from 7 to 8 records since GO 7.
          DbSelect("3");
          DbAppendBlank();
          DbSelect("1");
          DbSkip(1);
          break;
        default: {
          const char letter = static_cast<char>(move.arg);
          DbLocate(0, [letter] { return DbFieldGet("NAME")[0] == letter ? 1 : 0; });
          break;
        }
      }
      // A move must have released every lock it took by the time it returns.
      EXPECT_EQ(0, DbCurrent()->lock_depth);
      steps.push_back({Here(), DbDeleted(), DbFieldGet("NAME"), child ? child->rec_no : 0,
                       child != nullptr && child->eof});
    }
    return steps;
  }
};

// A walk that only counts records (record order, no filter, deleted records shown,
// nothing related, nothing shared) must end every move where the general walk ends
// it; the general walk is forced by a filter that hides nothing.
TEST_F(PlainWalkTest, CountingRecordsEndsEveryMoveWhereTheGeneralWalkEnds) {
  struct Case {
    const char* what;
    bool deleted_hidden;
    bool indexed;
    bool related;
    bool shared;
    bool empty = false;
  };
  // By the conditions above, only the first and the last case qualify for counting; each of the
  // others breaks at least one, so its unfiltered run needs the general walk too.
  const std::vector<Case> cases = {
      {"record order, deleted records shown", false, false, false, false},
      {"record order, deleted records hidden", true, false, false, false},
      {"index order", false, true, false, false},
      {"index order, deleted records hidden", true, true, false, false},
      {"with a relation", false, false, true, false},
      {"shared, another station appending", false, false, false, true},
      {"empty table", false, false, false, false, true},
  };
  TableSpec child;
  child.fields = {{"NR", 'N', 3}};
  for (const char* nr : {"  1", "  2", "  3", "  4"})
    child.records.push_back(std::string(" ") + nr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sharing is settled before any table is opened; the DbShared check further down confirms that
    // the area really got the mode this case is about.
    SetBlock().exclusive = !c.shared;
    platform::SetNetwork(c.shared ? platform::NetworkMode::kAll : platform::NetworkMode::kNone);
    DbNetDetect();
    // Indexed by through_filter: 0 holds the plain trace, 1 the filtered one.
    std::vector<WalkStep> walks[2];
    for (const bool through_filter : {false, true}) {
      SCOPED_TRACE(through_filter ? "general walk" : "plain walk");
      // Written again for each run, since the append in the shared case would otherwise give the
      // second walk eight records to start with. The starred records are 2, 5 and 7, so hiding
      // them affects the middle as well as the last record.
      WriteFiles(c.empty ? std::vector<std::string>{}
                         : std::vector<std::string>{"D", "*B", "F", "A", "*E", "C", "*G"});
      Write("K.DBF", child);
      SetBlock().deleted = c.deleted_hidden;
      WorkArea* kid = nullptr;
      if (c.related) {
        DbSelect("2");
        DbOpen("K.DBF");
        kid = DbCurrent();
      }
      DbSelect("1");
      if (c.indexed) {
        Open();
      } else {
        DbOpen("T.DBF");
      }
      EXPECT_EQ(c.shared, DbShared(*DbCurrent()));
      if (c.shared) {
        DbSelect("3");
        DbOpen("./T.DBF");
        DbSelect("1");
      }
      // Set while area 1 is current and after K is open, so NUM is read from the parent and K is
      // found as the child.
      if (c.related) DbSetRelation("K", false, 'I', [] { return KeyValue(DbFieldNumber("NUM")); });
      if (through_filter) DbSetFilter([] { return 1; });
      // The code is checked as well as the traces: an error leaves its trace empty, and two failed
      // walks would compare equal.
      EXPECT_EQ(RuntimeError::kNone,
                testing::FatalCode([&] { walks[through_filter] = Walk(kid); }));
      SetBlock().deleted = false;
      DbCloseAll();
    }
    EXPECT_EQ(walks[1], walks[0]);
  }
}

}  // namespace
}  // namespace zemlak
