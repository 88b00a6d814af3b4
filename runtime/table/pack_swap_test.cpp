#include "runtime/table/pack_swap.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/copy_to.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_test_support.h"

namespace zemlak {
namespace {

using platform::FileOp;
using testing::BuildMemo;
using testing::FatalCode;
using testing::ReadBytes;
using testing::TableSpec;
using testing::WriteBytes;

// The work files of a PACK of T.DBF.
constexpr const char* kCopy = ".T.DBF.zemlak-pack";
constexpr const char* kMemoCopy = ".T.DBF.zemlak-pack-memo";
constexpr const char* kJournal = ".T.DBF.zemlak-pack-journal";
constexpr const char* kTemporaries[] = {kCopy, kMemoCopy, kJournal};

// Notices given while a test runs.
std::vector<std::string> notices;
void Collect(const DbNotice& notice) {
  notices.push_back(DbNoticeText(notice, ErrorLanguage::kEnglish));
}

// How one interruption or injected fault ended, for the figures each test prints.
enum class Outcome { kOldPair, kNewPair, kCompletedOnOpen, kNotReached };
const char* OutcomeName(Outcome o) {
  switch (o) {
    case Outcome::kOldPair: return "old pair";
    case Outcome::kNewPair: return "new pair";
    case Outcome::kCompletedOnOpen: return "completed on the next open";
    case Outcome::kNotReached: return "not reached";
  }
  return "";
}

class PackSwapTest : public testing::TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    notices.clear();
    DbSetNoticeHook(Collect);
    platform::FileFaultResetForTest();
  }
  void TearDown() override {
    platform::FileFaultResetForTest();
    platform::FileTraceForTest(false);
    DbSetNoticeHook(nullptr);
    TableTest::TearDown();
  }

  // Six records, 2 and 5 marked; memo texts of one, two and three blocks, and a blank
  // field. Writes the pair and returns to a state without temporaries.
  void MakePair(bool with_memo = true) {
    for (const char* name : kTemporaries) std::filesystem::remove(Path(name));
    for (const char* name : {"KOPIE.DBF", "KOPIE.DBT"}) std::filesystem::remove(Path(name));
    TableSpec spec;
    spec.fields = {{"NR", 'N', 3}};
    if (with_memo) {
      spec.version = 0x83;
      spec.fields.push_back({"NOTIZ", 'M', 10});
    }
    const char* fields[] = {"         1", "         2", "          ",
                            "         4", "         6", "         7"};
    for (int i = 1; i <= 6; ++i) {
      const bool marked = i == 2 || i == 5;
      std::string record = std::string(marked ? "*" : " ") + "  " + std::to_string(i);
      if (with_memo) record += fields[i - 1];
      spec.records.push_back(record);
    }
    Write("T.DBF", spec);
    if (with_memo) {
      const std::string texts[] = {"eins", "zwei" + std::string(600, '2'), "vier",
                                   "sechs" + std::string(900, '6'), "sieben"};
      // Blocks 1, 2-3, 4-5 (a two-block text for record 4), 6-7, 8.
      WriteBytes(Path("T.DBT"),
                 BuildMemo({texts[0], texts[1], texts[2] + std::string(700, '4'), texts[3],
                            texts[4]}));
    }
  }

  // Every record as "flag NR memo", read with the engine after a fresh open (which
  // completes an interrupted swap first).
  std::vector<std::string> Contents() {
    DbOpen("T");
    DbMemoInit();
    std::vector<std::string> rows;
    const bool memo = DbFieldCount() == 2;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) {
      std::string row = (DbDeleted() ? "*" : " ") + DbFieldGet("NR");
      if (memo) row += "|" + DbMemoText("NOTIZ");
      rows.push_back(row);
    }
    DbClose();
    return rows;
  }
  std::vector<std::string> Live(const std::vector<std::string>& rows) {
    std::vector<std::string> live;
    for (const std::string& row : rows) {
      if (row[0] == ' ') live.push_back(row);
    }
    return live;
  }
  bool Exists(const char* name) { return std::filesystem::exists(Path(name)); }
  // The packed pair of MakePair, made by a real PACK in subdirectory `sub`: its table
  // and memo file there.
  std::pair<std::string, std::string> PackedPairIn(const std::string& sub) {
    std::filesystem::create_directories(Path(sub));
    std::filesystem::copy_file(Path("T.DBF"), Path(sub + "/T.DBF"));
    std::filesystem::copy_file(Path("T.DBT"), Path(sub + "/T.DBT"));
    DbOpen(sub + "/T");
    DbMemoInit();
    DbPack();
    DbClose();
    return {Path(sub + "/T.DBF"), Path(sub + "/T.DBT")};
  }
  bool NoTemporaries() {
    for (const char* name : kTemporaries) {
      if (Exists(name)) return false;
    }
    return true;
  }

  // Classifies the pair on disk after an interrupted or failed PACK.
  Outcome Classify(const std::vector<std::string>& old_rows, size_t notices_before) {
    const std::vector<std::string> now = Contents();
    const bool repaired = notices.size() > notices_before &&
                          notices.back().find("was completed") != std::string::npos;
    if (now == old_rows) return Outcome::kOldPair;
    EXPECT_EQ(Live(old_rows), now) << "neither the old nor the new pair";
    return repaired ? Outcome::kCompletedOnOpen : Outcome::kNewPair;
  }

  static void Report(const char* what, const std::map<Outcome, int>& outcomes) {
    int total = 0;
    std::string line;
    for (const auto& [outcome, n] : outcomes) {
      total += n;
      line += std::string(", ") + OutcomeName(outcome) + " " + std::to_string(n);
    }
    std::printf("[ figures  ] %s: %d%s\n", what, total, line.c_str());
  }
};

// A kill (as by SIGKILL or a power cut after every flush) at each file operation of
// PACK, from its first to its last: afterwards the table and its memo file are the old
// pair or the new one, the new one possibly only after the next open completed the
// swap and said so.
TEST_F(PackSwapTest, KillAtEveryFileOperationLeavesTheOldOrTheNewPair) {
  for (const bool with_memo : {true, false}) {
    SCOPED_TRACE(with_memo ? "with memo" : "without memo");
    MakePair(with_memo);
    const std::vector<std::string> old_rows = Contents();
    std::map<Outcome, int> outcomes;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakePair(with_memo);
      const pid_t child = fork();
      if (child == 0) {
        DbOpen("T");
        DbMemoInit();
        platform::FileKillForTest(nth);
        const RuntimeError code = FatalCode([] { DbPack(); });
        _exit(code == RuntimeError::kNone ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(child, waitpid(child, &status, 0));
      if (WIFEXITED(status)) {
        ASSERT_EQ(0, WEXITSTATUS(status));
        EXPECT_EQ(Live(old_rows), Contents());
        EXPECT_TRUE(NoTemporaries());
        break;
      }
      ASSERT_TRUE(WIFSIGNALED(status));
      const size_t before = notices.size();
      ++outcomes[Classify(old_rows, before)];
      EXPECT_TRUE(NoTemporaries()) << "the open settled the swap and removed what it left";
      EXPECT_EQ(Live(old_rows), [&] {
        DbOpen("T");
        DbPack();
        DbClose();
        return Contents();
      }()) << "a later PACK is not blocked by what the kill left";
      EXPECT_TRUE(NoTemporaries());
    }
    Report(with_memo ? "PACK with memo, kills" : "PACK without memo, kills", outcomes);
    EXPECT_GT(outcomes[Outcome::kOldPair], 0);
    if (with_memo) {
      EXPECT_GT(outcomes[Outcome::kCompletedOnOpen], 0);
    }
  }
}

// A PACK killed at each of its file operations leaves the work files of another
// table's PACK in the same directory alone, and the other table packs beside them.
TEST_F(PackSwapTest, PacksOfTwoTablesInOneDirectoryNeverMeet) {
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    MakePair();
    std::filesystem::copy_file(Path("T.DBF"), Path("U.DBF"), std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(Path("T.DBT"), Path("U.DBT"), std::filesystem::copy_options::overwrite_existing);
    const pid_t child = fork();
    if (child == 0) {
      DbOpen("T");
      platform::FileKillForTest(nth);
      FatalCode([] { DbPack(); });
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    DbOpen("U");
    EXPECT_EQ(4u, DbPack());
    DbClose();
    std::vector<std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      after.push_back(entry.path().filename().string());
    }
    std::sort(after.begin(), after.end());
    EXPECT_EQ(left, after) << "U's PACK touched what T's left";
    if (WIFEXITED(status)) break;
  }
}

// Each write, rename, sync, directory sync, delete, permission change, open, read and
// seek of PACK fails in turn: the failure is reported as a runtime error with the
// original pair in place, or the swap is completed by the next open; a fault after the
// new pair is in place is no failed PACK. No temporary file stays behind.
TEST_F(PackSwapTest, EveryFailedFileOperationOfPackIsReportedAndLosesNothing) {
  const FileOp ops[] = {FileOp::kWrite,  FileOp::kRename, FileOp::kSync,
                        FileOp::kSyncDirectory, FileOp::kDelete, FileOp::kChmod,
                        FileOp::kOpen,   FileOp::kRead,   FileOp::kSeek};
  MakePair();
  const std::vector<std::string> old_rows = Contents();
  std::map<Outcome, int> outcomes;
  int reported = 0;
  constexpr const char* kOpNames[] = {"open",   "read",   "write",  "seek",
                                      "truncate", "close", "sync", "rename",
                                      "delete", "chmod",  "directory sync"};
  std::string per_kind;
  for (const FileOp op : ops) {
    SCOPED_TRACE(static_cast<int>(op));
    int tried = 0;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakePair();
      DbOpen("T");
      DbMemoInit();
      platform::FileFaultResetForTest();
      platform::FileFailForTest(op, nth);
      const RuntimeError code = FatalCode([] { DbPack(); });
      const bool hit = platform::FileFaultHitForTest();
      platform::FileFaultResetForTest();
      FatalCode([] { DbCloseAll(); });
      if (!hit) {
        EXPECT_EQ(RuntimeError::kNone, code);
        break;
      }
      ++tried;
      const size_t before = notices.size();
      const Outcome outcome = Classify(old_rows, before);
      ++outcomes[outcome];
      if (code != RuntimeError::kNone) {
        ++reported;
        // A read of the packed table, positioning on its first record, may fail too.
        if (code != RuntimeError::kReadFailed) {
          EXPECT_NE(Outcome::kNewPair, outcome) << "a PACK reported as failed took effect";
        }
      } else {
        EXPECT_NE(Outcome::kOldPair, outcome) << "a failed PACK reported as success";
      }
      EXPECT_TRUE(NoTemporaries());
    }
    per_kind += std::string(" ") + kOpNames[static_cast<int>(op)] + " " + std::to_string(tried);
  }
  std::printf("[ figures  ] PACK, failed file operations by kind:%s\n", per_kind.c_str());
  Report("PACK, failed file operations", outcomes);
  std::printf("[ figures  ] PACK, failed file operations reported as a runtime error: %d\n",
              reported);
}

// A temporary file that cannot be removed after a failed PACK is named in a notice.
TEST_F(PackSwapTest, ATemporaryThatCannotBeRemovedIsNamed) {
  MakePair();
  const std::vector<std::string> old_rows = Contents();
  DbOpen("T");
  DbMemoInit();
  platform::FileFailForTest(FileOp::kSync, 1);
  platform::FileFailForTest(FileOp::kDelete, 1);
  EXPECT_EQ(RuntimeError::kWriteFailed, FatalCode([] { DbPack(); }));
  platform::FileFaultResetForTest();
  DbClose();
  EXPECT_EQ((std::vector<std::string>{"the temporary file .T.DBF.zemlak-pack could not be removed"}),
            notices);
  EXPECT_EQ(old_rows, Contents());
}

// The order that makes the swap survive a power cut: every file renamed into place was
// flushed after its last write, the journal is flushed and its directory entry too
// before the first rename, and every rename is followed by a directory flush before
// the next step.
TEST_F(PackSwapTest, SwapFlushesEveryFileAndDirectoryBeforeItsNextStep) {
  MakePair();
  DbOpen("T");
  DbMemoInit();
  platform::FileTraceForTest(true);
  DbPack();
  const std::vector<platform::FileOpRecord> trace = platform::FileTraceTakeForTest();
  auto ends_with = [](const std::string& path, std::string_view name) {
    return path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(),
                                                      name) == 0;
  };
  std::map<std::string, bool> synced;  // by path: flushed since its last write
  bool directory_synced = true;
  bool journal_synced = false;  // the commit is on the disk
  bool journal_named = false;   // the journal's naming lines are on the disk
  int journal_writes = 0;
  int renames = 0;
  for (const platform::FileOpRecord& r : trace) {
    const bool journal = ends_with(r.path, kJournal);
    switch (r.op) {
      case FileOp::kWrite:
        synced[r.path] = false;
        if (journal) ++journal_writes;
        // Nothing is copied before the journal names the copies.
        if (ends_with(r.path, kCopy) || ends_with(r.path, kMemoCopy)) {
          EXPECT_TRUE(journal_named) << r.path << " written before the journal named it";
        }
        break;
      case FileOp::kSync:
        synced[r.path] = true;
        if (journal) {
          journal_named = true;
          journal_synced = journal_writes == 2;
        }
        break;
      case FileOp::kSyncDirectory: directory_synced = true; break;
      case FileOp::kRename:
        ++renames;
        EXPECT_TRUE(synced[r.path]) << r.path << " renamed before it was flushed";
        EXPECT_TRUE(directory_synced) << "two renames without a directory flush between";
        EXPECT_TRUE(journal_synced) << "renamed before the commit was on the disk";
        directory_synced = false;
        break;
      case FileOp::kDelete:
        EXPECT_TRUE(directory_synced) << "the journal removed before the renames were flushed";
        break;
      default: break;
    }
  }
  EXPECT_EQ(2, renames);
  EXPECT_TRUE(directory_synced);
}

// Each copy keeps the permission bits of the file it replaces: a read-only memo file
// stays read-only, a table readable to the group stays so.
TEST_F(PackSwapTest, EachFileKeepsItsOwnPermissionBits) {
  namespace fs = std::filesystem;
  MakePair();
  fs::permissions(Path("T.DBF"), fs::perms::owner_read | fs::perms::owner_write |
                                     fs::perms::group_read);
  fs::permissions(Path("T.DBT"), fs::perms::owner_read | fs::perms::group_read |
                                     fs::perms::others_read);
  DbOpen("T");
  DbMemoInit();
  DbPack();
  DbClose();
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(Path("T.DBF")).permissions());
  EXPECT_EQ(fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
            fs::status(Path("T.DBT")).permissions());
}

// What an interrupted swap leaves is settled by the next open, each state in its way;
// what the journal does not prove to be its PACK's own is left alone.
TEST_F(PackSwapTest, OpenSettlesWhatAnInterruptedSwapLeft) {
  struct Case {
    const char* what;
    bool memo_renamed;   // the packed memo file already in place
    bool table_renamed;  // the packed table already in place
    bool committed;      // the journal is complete
    bool named;          // the journal names the copies (else other files have their names)
    bool empty;          // an empty journal and empty copies: cut short as they were made
    const char* notice;  // part of the one notice
    bool packed;         // the pair is the packed one afterwards
  };
  const Case cases[] = {
      {"committed, nothing renamed", false, false, true, true, false, "was completed", true},
      {"committed, memo renamed", true, false, true, true, false, "was completed", true},
      {"committed, both renamed", true, true, true, true, false, "was completed", true},
      {"cut short before the commit", false, false, false, true, false, "was undone", false},
      {"cut short as the files were made", false, false, false, true, true, "was undone", false},
      {"other files under the copies' names", false, false, false, false, false, "was undone",
       false},
      {"committed, other files under the copies' names", false, false, true, false, false,
       "cannot be completed", false},
  };
  MakePair();
  const std::vector<std::string> old_rows = Contents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePair();
    const auto [packed_table, packed_memo] = PackedPairIn("neu");
    const uint64_t table_size = std::filesystem::file_size(packed_table);
    const uint64_t memo_size = std::filesystem::file_size(packed_memo);
    std::filesystem::rename(packed_table, Path(c.table_renamed ? "T.DBF" : kCopy));
    std::filesystem::rename(packed_memo, Path(c.memo_renamed ? "T.DBT" : kMemoCopy));
    if (c.empty) {
      for (const char* name : {kCopy, kMemoCopy}) WriteBytes(Path(name), {});
    }
    WriteBytes(Path(kJournal), {});
    const auto identity = [&](const char* name, const char* placed) {
      FileIdentity id = FileIdentityAt(Path(name));
      if (!id.known()) id = FileIdentityAt(Path(placed));
      if (!c.named) id.inode += 1000000;
      return std::to_string(id.device) + " " + std::to_string(id.inode) + "\n";
    };
    const FileIdentity self = FileIdentityAt(Path(kJournal));
    const std::string journal =
        "ZEMLAK PACK 2\nT.DBF\nT.DBT\n" + std::to_string(self.device) + " " +
        std::to_string(self.inode) + "\n" + identity(kCopy, "T.DBF") + identity(kMemoCopy, "T.DBT") +
        (c.committed ? std::to_string(table_size) + " " + std::to_string(memo_size) + "\nEND\n" : "");
    if (!c.empty) WriteBytes(Path(kJournal), std::vector<uint8_t>(journal.begin(), journal.end()));
    notices.clear();
    if (!c.committed || c.named) {
      EXPECT_EQ(c.packed ? Live(old_rows) : old_rows, Contents());
    } else {
      EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { DbOpen("T"); }));
      FatalCode([] { DbCloseAll(); });
    }
    ASSERT_EQ(1u, notices.size());
    EXPECT_NE(std::string::npos, notices[0].find(c.notice)) << notices[0];
    EXPECT_NE(std::string::npos, notices[0].find("T.DBF")) << notices[0];
    // Files the journal does not name as its own stay, and are in the way of a PACK.
    EXPECT_EQ(c.named, NoTemporaries());
    if (c.named) {
      DbOpen("T");
      DbPack();
      DbClose();
      EXPECT_EQ(Live(old_rows), Contents());
      EXPECT_TRUE(NoTemporaries());
    } else {
      EXPECT_TRUE(Exists(kCopy) && Exists(kJournal));
      for (const char* name : kTemporaries) std::filesystem::remove(Path(name));
    }
    std::filesystem::remove_all(Path("neu"));
  }
}

// An older version's journal, "@COPY@.JNL", is completed when it was committed and names
// the table; one cut short, or naming another table, is left as it is.
TEST_F(PackSwapTest, OpenCompletesAnOlderVersionsCommittedSwap) {
  struct Case {
    const char* what;
    const char* table;  // the table the journal names
    bool committed;
    bool packed;
  };
  const Case cases[] = {
      {"committed", "T.DBF", true, true},
      {"cut short", "T.DBF", false, false},
      {"of another table", "U.DBF", true, false},
  };
  MakePair();
  const std::vector<std::string> old_rows = Contents();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePair();
    const auto [packed_table, packed_memo] = PackedPairIn("neu");
    const std::string journal = std::string("ZEMLAK PACK 1\n") + c.table + "\nT.DBT\n" +
                                std::to_string(std::filesystem::file_size(packed_table)) + "\n" +
                                std::to_string(std::filesystem::file_size(packed_memo)) + "\n" +
                                (c.committed ? "END\n" : "");
    WriteBytes(Path("@COPY@.JNL"), std::vector<uint8_t>(journal.begin(), journal.end()));
    std::filesystem::rename(packed_table, Path("@COPY@.DBF"));
    std::filesystem::rename(packed_memo, Path("@COPY@.DBT"));
    notices.clear();
    EXPECT_EQ(c.packed ? Live(old_rows) : old_rows, Contents());
    EXPECT_EQ(c.packed ? 1u : 0u, notices.size());
    for (const char* name : {"@COPY@.JNL", "@COPY@.DBF", "@COPY@.DBT"}) {
      EXPECT_EQ(!c.packed, Exists(name)) << name;
      std::filesystem::remove(Path(name));
    }
    std::filesystem::remove_all(Path("neu"));
  }
}


// A cell edit, a memo store and COPY TO with each of their writes failing in turn:
// the failure is reported (3001, fatal or, for the store, pending) and the original keeps every byte but the one being
// written (the edited field, the memo text that was saved) whole, old or new.
TEST_F(PackSwapTest, EveryFailedWriteOfAnEditAStoreAndACopyIsReported) {
  struct Case {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> changed;  // the contents with the change made
  };
  MakePair();
  const std::vector<std::string> old_rows = Contents();
  std::vector<std::string> edited = old_rows;
  edited[2] = " 333|";
  std::vector<std::string> stored = old_rows;
  stored[0] = "   1|" + std::string(2000, 'x');
  const Case cases[] = {
      {"cell edit", [] { DbGoTo(3); DbReplace("NR", 333.0); }, edited},
      {"memo store", [] { DbGoTo(1); DbMemoStore("NOTIZ", std::string(2000, 'x'), 1); }, stored},
      {"COPY TO", [] { DbCopyTo("KOPIE", 0, {}, kCopyTable); }, old_rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int faults = 0;
    for (int nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      MakePair();
      DbOpen("T");
      DbMemoInit();
      platform::FileFaultResetForTest();
      platform::FileFailForTest(FileOp::kWrite, nth);
      RtSetStatus(RuntimeError::kNone);
      RuntimeError code = FatalCode(c.change);
      // A memo store reports its failure as the pending code.
      if (code == RuntimeError::kNone) code = static_cast<RuntimeError>(RtStatus());
      if (code == RuntimeError::kNone) code = FatalCode([] { DbClose(); });
      const bool hit = platform::FileFaultHitForTest();
      FatalCode([] { DbCloseAll(); });
      platform::FileFaultResetForTest();
      const std::vector<std::string> rows = Contents();
      if (!hit) {
        EXPECT_EQ(RuntimeError::kNone, code);
        EXPECT_EQ(c.changed, rows);
        break;
      }
      ++faults;
      EXPECT_EQ(RuntimeError::kWriteFailed, code);
      EXPECT_TRUE(rows == old_rows || rows == c.changed);
    }
    std::printf("[ figures  ] %s, failed writes: %d, each reported as 3001\n", c.what, faults);
    EXPECT_GT(faults, 0);
  }
}

}  // namespace
}  // namespace zemlak
