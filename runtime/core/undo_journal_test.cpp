/*
 * Exercises the undo journal against real files in a scratch directory. The fixture turns the
 * journal on, creates a 16-byte table and a 9-byte memo file and attaches both. Writes are
 * bracketed by UndoBegin and UndoEnd; UndoTakeBack then undoes a group or, with true, redoes one,
 * and the whole file text is compared. The last test kills a child process inside an open group
 * and lets a new session settle it.
 */
#include "runtime/core/undo_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/core_test_support.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/file.h"
#include "runtime/core/start_testing.h"
#include "runtime/core/undo_history.h"
#include "runtime/core/undo_store.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak {
namespace {

using testing::ReadBytes;
using testing::ScratchDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

class UndoJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RtTrapFatalForTest(true);
    RtResetForTest(1024 * 1024);
    UndoConfig config;
    config.dir = dir_ / "state";
    UndoEnable(config);
    table_ = dir_ / "t.dbf";
    memo_ = dir_ / "t.dbt";
    // Both files get their contents before UndoAttach, so these bytes are the state that a
    // complete take-back must restore.
    WriteBytes(table_, Bytes("0123456789abcdef"));
    WriteBytes(memo_, Bytes("memo text"));
    UndoAttach(table_, memo_);
  }
  void TearDown() override {
    UndoDisable();
    platform::FileFaultResetForTest();
    RtTrapFatalForTest(false);
  }

  // One group that writes `bytes` at `offset` of `path`.
  void Change(const std::string& path, int64_t offset, std::string_view bytes) {
    UndoChange c;
    c.change = undo::ChangeKind::kCell;
    c.record = 7;
    c.field = "NAME";
    c.old_value = "alt";
    ASSERT_EQ(RuntimeError::kNone, UndoBegin(c, 4096));
    const int h = FileOpen(path, kOpenReadWrite, ShareMode::kDenyAll, true);
    FileWriteAt(h, offset, Bytes(bytes));
    FileClose(h);
    UndoEnd("neu");
  }

  std::string Text(const std::string& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    return {b.begin(), b.end()};
  }

  ScratchDir dir_;
  std::string table_;
  std::string memo_;
};

TEST_F(UndoJournalTest, EachChangeIsTakenBackByteForByteNewestFirstAndRedone) {
  Change(table_, 2, "XY");
  Change(memo_, 9, " longer");
  // Four bytes at offset 14 of 16 replace "ef" and add two, giving 18, so taking this back must
  // shorten the file as well as restore bytes.
  Change(table_, 14, "ZZZZ");  // past the end: the file grows
  EXPECT_EQ("01XY456789abcdZZZZ", Text(table_));
  // states[0] is the table without ZZZZ; the memo change in between leaves the table alone, and
  // states[2] also lacks XY.
  const std::vector<std::string> states = {"01XY456789abcdef", "01XY456789abcdef",
                                           "0123456789abcdef"};
  UndoOutcome out = UndoTakeBack();
  ASSERT_EQ(UndoRefusal::kNone, out.refusal);
  EXPECT_EQ("NAME", out.change.field);
  EXPECT_EQ(7u, out.change.record);
  EXPECT_EQ("neu", out.new_value);
  EXPECT_EQ(states[0], Text(table_));
  EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack().refusal);
  EXPECT_EQ("memo text", Text(memo_));
  EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack().refusal);
  EXPECT_EQ(states[2], Text(table_));
  EXPECT_EQ(UndoRefusal::kNothing, UndoTakeBack().refusal);
  // Redone in the order taken back.
  EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack(true).refusal);
  // The change taken back last, XY, is the first to return.
  EXPECT_EQ("01XY456789abcdef", Text(table_));
  EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack(true).refusal);
  EXPECT_EQ("memo text longer", Text(memo_));
  // Taking the memo change back once more leaves two groups to redo, memo and ZZZZ, which the next
  // Change must drop.
  EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack().refusal);
  EXPECT_EQ("memo text", Text(memo_));
  // A new change forgets what could be redone.
  Change(table_, 0, "A");
  EXPECT_EQ(UndoRefusal::kNothing, UndoTakeBack(true).refusal);
  EXPECT_EQ(UndoRefusal::kNone, UndoTakeBack().refusal);
  EXPECT_EQ(states[0], Text(table_));
}

TEST_F(UndoJournalTest, UnchangedBytesNeedNoBeforeImageAndNoGroupLeavesNoFile) {
  UndoChange c;
  ASSERT_EQ(RuntimeError::kNone, UndoBegin(c, 0));
  UndoEnd();
  UndoDetach();
  // TableDirectory hashes the path text as given, so the path is made canonical first; another
  // spelling would name another directory.
  EXPECT_TRUE(undo::ListSegments(undo::TableDirectory(dir_ / "state", fs::canonical(table_).string()))
                  .empty());
}

TEST_F(UndoJournalTest, AFileChangedByAnotherProgramIsNotTakenBack) {
  Change(table_, 2, "XY");
  struct Case {
    const char* what;
    std::string bytes;
    UndoRefusal expected;
  };
  // The first case keeps the length of 16 bytes, so size alone cannot reveal it; the second has
  // 17.
  const Case cases[] = {
      {"same size, other bytes", "01XY45678XXbcdef", UndoRefusal::kChangedTime},
      {"longer", "01XY456789abcdef!", UndoRefusal::kChangedSize},
  };
  const std::vector<uint8_t> after = ReadBytes(table_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(table_, Bytes(c.bytes));
    EXPECT_EQ(c.expected, UndoTakeBack().refusal);
    // A refusal must leave the other program's bytes in place.
    EXPECT_EQ(c.bytes, Text(table_));
  }
}

TEST_F(UndoJournalTest, AFullDiskRefusesTheChangeBeforeAnythingIsWritten) {
  platform::FileFailForTest(platform::FileOp::kWrite, 1);
  UndoChange c;
  EXPECT_EQ(RuntimeError::kWriteFailed, UndoBegin(c, 4096));
  EXPECT_EQ(FileFault::kDiskFull, FileLastFailure().fault);
  EXPECT_EQ("0123456789abcdef", Text(table_));
}

TEST_F(UndoJournalTest, AReplacedFileIsKeptAndPutBack) {
  const std::string copy = dir_ / "copy";
  WriteBytes(copy, Bytes("packed"));
  UndoChange c;
  c.change = undo::ChangeKind::kPack;
  ASSERT_EQ(RuntimeError::kNone, UndoBegin(c, 4096));
  // The rename puts another file in the table's place, so before-images of single bytes cannot
  // bring the old one back; the old file itself has to be kept.
  ASSERT_TRUE(FileRename(copy, table_));
  const int h = FileOpen(table_, kOpenReadWrite, ShareMode::kDenyAll, true);
  FileWriteAt(h, 0, Bytes("P"));
  FileClose(h);
  UndoEnd();
  EXPECT_EQ("Packed", Text(table_));
  ASSERT_EQ(UndoRefusal::kNone, UndoTakeBack().refusal);
  EXPECT_EQ("0123456789abcdef", Text(table_));
  // Redo has to repeat both the replacement and the one-byte write after it; "packed" would show
  // that the write was lost.
  ASSERT_EQ(UndoRefusal::kNone, UndoTakeBack(true).refusal);
  EXPECT_EQ("Packed", Text(table_));
}

TEST_F(UndoJournalTest, AGroupCutShortIsTakenBackByTheNextSession) {
  platform::ChildForTest child = platform::StartChildForTest([this](platform::ChildForTest&) {
    UndoChange c;
    if (UndoBegin(c, 4096) != RuntimeError::kNone) return 1;
    const int h = FileOpen(table_, kOpenReadWrite, ShareMode::kDenyAll, true);
    FileWriteAt(h, 0, Bytes("AB"));
    FileWriteAt(h, 8, Bytes("CD"));
    // Killed before the group ends.
    raise(SIGKILL);
    return 0;
  });
  platform::WaitChildForTest(child);
  EXPECT_EQ("AB234567CDabcdef", Text(table_));
  // Disabling and enabling again starts a new session over the same state directory, where the
  // dead child's journal lies.
  UndoDisable();
  UndoConfig config;
  config.dir = dir_ / "state";
  UndoEnable(config);
  EXPECT_EQ(UndoSettled::kTakenBack, UndoSettle(table_).result);
  EXPECT_EQ("0123456789abcdef", Text(table_));
  // With the group already taken back, a second call finds nothing left to settle.
  EXPECT_EQ(UndoSettled::kNone, UndoSettle(table_).result);
}

}  // namespace
}  // namespace zemlak
