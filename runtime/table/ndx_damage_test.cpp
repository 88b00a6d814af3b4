// Damaged index files are refused with a runtime error, never read out of bounds or
// followed in circles; the rebuild's temporary files are made safely and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/start_testing.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_sorter.h"
#include "runtime/table/ndx_test_support.h"
#include "runtime/table/table_testing.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;
using testing::NdxSpec;

// Stores the value low byte first, as the index format does: Put32(f, 512, 200) leaves C8 00 00 00
// at bytes 512 to 515, the key count of page 1.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Ten records A..J under maxKeys 4: root page 4 over the leaves 1, 2, 3.
std::vector<std::string> TenNames() {
  std::vector<std::string> names;
  for (char c = 'A'; c <= 'J'; ++c) names.emplace_back(1, c);
  return names;
}

// One way to spoil an index: `damage` edits the bytes of a good file in memory, and `what` names
// the case in a failure message.
struct DamageCase {
  const char* what;
  std::function<void(std::vector<uint8_t>&)> damage;
};

class IndexDamageTest : public testing::NdxTest {};

TEST_F(IndexDamageTest, DamagedIndexesAreRefused) {
  // The offsets rest on entries of 16 bytes. Page 4 starts at byte 2048, its first entry at +4,
  // its second at +4 + 16, and its rightmost child at +4 + 32. A page has room for (512 - 8) / 16
  // = 31 such entries, so the key counts 200 and 40 are both too large, and record 11 is one past
  // the ten of the table.
  const DamageCase cases[] = {
      {"key count above a page", [](auto& f) { Put32(f, 512, 200); }},
      {"key count of a deeper page", [](auto& f) { Put32(f, 3 * 512, 40); }},
      {"entry size below 8 + key length", [](auto& f) { f[18] = 12; }},
      {"key length 0", [](auto& f) { f[12] = 0; }},
      {"one key per page", [](auto& f) { f[14] = 1; }},
      {"more keys per page than fit", [](auto& f) { f[14] = 40; }},
      {"root beyond the file", [](auto& f) { Put32(f, 0, 90); Put32(f, 4, 91); }},
      {"root not below next free", [](auto& f) { Put32(f, 4, 4); }},
      {"child beyond the file", [](auto& f) { Put32(f, 4 * 512 + 4 + 16, 77); }},
      {"rightmost child beyond the file", [](auto& f) { Put32(f, 4 * 512 + 4 + 32, 78); }},
      {"a page pointing to itself", [](auto& f) { Put32(f, 4 * 512 + 4, 4); }},
      {"a leaf record beyond the table", [](auto& f) { Put32(f, 512 + 4 + 4, 11); }},
      {"depth beyond 15 levels",
       [](auto& f) {
         // Pages 5..20: branches without keys, each leading to the next, over leaf 1.
         f.resize(21 * 512, 0);
         // A branch without keys has its rightmost child at offset 4, where entry 0 would be.
         // Sixteen such pages and then the leaf make a path of 17 levels, above the limit of 15,
         // although no page repeats.
         for (uint32_t p = 5; p <= 20; ++p) Put32(f, p * 512 + 4, p == 20 ? 1 : p + 1);
         Put32(f, 0, 5);
         Put32(f, 4, 21);
       }},
      {"a page pointing back to an ancestor",
       [](auto& f) {
         // Pages 5 and 6 lead to each other, so a descent without a check of its path would not
         // reach a leaf. Root and next free are valid here, which lets the header pass and leaves
         // the loop itself to be found.
         f.resize(7 * 512, 0);
         Put32(f, 5 * 512 + 4, 6);
         Put32(f, 6 * 512 + 4, 5);
         Put32(f, 0, 5);
         Put32(f, 4, 7);
       }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Both files are written anew for every case, so that one damage does not carry over into the
    // next.
    WriteFiles(TenNames());
    std::vector<uint8_t> file = testing::ReadBytes(Path("T.NDX"));
    // The cases patch fixed offsets; with another page count they would hit other bytes and test
    // something else. The five pages are the header, three leaves and the root.
    ASSERT_EQ(file.size(), 5u * 512) << "the fixture's shape changed";
    c.damage(file);
    testing::WriteBytes(Path("T.NDX"), file);
    // Damage may show at opening or only once a page is read. Going to the bottom, back over ten
    // records and then seeking leads through the rightmost edge, the other leaves and a search
    // from the root.
    const RuntimeError code = testing::FatalCode([&] {
      Open();
      DbGoTo(kDbBottom);
      DbSkip(-10);
      DbSeek("J");
    });
    const bool refused =
        code == RuntimeError::kIndexDamaged || code == RuntimeError::kNotInIndex;
    EXPECT_TRUE(refused) << "code " << ErrorNumber(code);
    // An error in the middle of the calls can leave the table open. Closing is wrapped too, so
    // that an error raised there does not end the loop; its code does not matter.
    testing::FatalCode([] { DbCloseAll(); });
  }
}

// The control for the damage cases: the same ten records without damage open and give two levels,
// so a refusal above comes from the changed bytes.
TEST_F(IndexDamageTest, TheUndamagedFixtureOpens) {
  WriteFiles(TenNames());
  Open();
  EXPECT_EQ(SkipOrder().size(), 10u);
  EXPECT_EQ(Walk().levels, 2u);
}

// The files of the test's directory.
std::vector<std::string> Files(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order, so the names are sorted to make them comparable with
  // fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

class IndexRebuildTest : public testing::NdxTest {
 protected:
  // A pool of a few 4 KiB blocks, so that a few thousand keys need several runs.
  void SmallPool() { RtResetForTest(160 * 1024, 4096); }
  // T.DBF with `n` records of random keys and a matching T.NDX.
  std::vector<std::string> RandomNames(uint32_t n) {
    // The fixed seed gives the same names on each run. With four letters there are 456976 possible
    // names, so a large table may hold equal keys.
    std::mt19937 random(7);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) {
      std::string name;
      for (int k = 0; k < 4; ++k) name.push_back(static_cast<char>('A' + random() % 26));
      names.push_back(name);
    }
    return names;
  }
};

// Only 125 different keys exist for 20000 records, about 160 records to a key. Equal keys
// therefore fall into different runs, and the merge has to bring them out in the order they were
// added.
TEST_F(IndexRebuildTest, SorterWritesRunsAndMergesThemStably) {
  SmallPool();
  std::mt19937 random(3);
  std::vector<std::pair<std::string, uint32_t>> added;
  std::vector<std::pair<std::string, uint32_t>> got;
  uint32_t runs = 0;
  {
    // The inner block ends the sorter's life before the directory is looked at again, because the
    // run file is expected to be there while the sorter lives and gone afterwards. The run count
    // is copied out for the same reason.
    Sorter sorter(3, [](std::string_view a, std::string_view b) { return a.compare(b); }, false,
                  Path(""));
    for (uint32_t r = 1; r <= 20000; ++r) {
      std::string key = {static_cast<char>('A' + random() % 5), static_cast<char>('A' + random() % 5),
                         static_cast<char>('A' + random() % 5)};
      added.emplace_back(key, r);
      sorter.Add(key, r);
    }
    sorter.Finish([&](uint32_t rec, std::string_view key) { got.emplace_back(key, rec); });
    runs = sorter.RunCount();
    EXPECT_EQ(Files(dir_), std::vector<std::string>{"@@Qyb@@.@@@"}) << "one run file while sorting";
  }
  EXPECT_GE(runs, 3u);
  // The expected result is a stable sort by key alone, which keeps ascending record numbers among
  // equal keys; comparing it with the output checks order and stability at once.
  std::stable_sort(added.begin(), added.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  EXPECT_EQ(got, added);
  EXPECT_TRUE(Files(dir_).empty()) << "the run file is removed";
}

TEST_F(IndexRebuildTest, UniqueSorterKeepsTheFirstOfEqualKeysAcrossRuns) {
  SmallPool();
  std::vector<std::pair<std::string, uint32_t>> got;
  // Each of 9000 keys comes twice, 9000 records apart: in another run.
  Sorter sorter(3, [](std::string_view a, std::string_view b) { return a.compare(b); }, true, Path(""));
  for (uint32_t r = 1; r <= 18000; ++r) {
    // Records 1 and 9001 both give k = 0 and the key AAA. The three letters are k in base 26, so k
    // = 8999 becomes NID, and keys rise with k.
    const uint32_t k = (r - 1) % 9000;
    sorter.Add(std::string{static_cast<char>('A' + k / 676), static_cast<char>('A' + k / 26 % 26),
                           static_cast<char>('A' + k % 26)},
               r);
  }
  sorter.Finish([&](uint32_t rec, std::string_view key) { got.emplace_back(key, rec); });
  // With a single run the equal keys would meet inside it, and dropping duplicates during the
  // merge would go untested.
  EXPECT_GE(sorter.RunCount(), 2u);
  ASSERT_EQ(got.size(), 9000u);
  // The first of two equal keys has a record number up to 9000 and the second one above it, so
  // this bound shows which of them was kept.
  for (const auto& [key, rec] : got) ASSERT_LE(rec, 9000u) << key;
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
}

TEST_F(IndexRebuildTest, ReindexLeavesOtherFilesOfTheTempNamesAlone) {
  SmallPool();
  const std::vector<std::string> names = RandomNames(20000);
  WriteFiles(names);
  // Files of the temporary names exist already: one of another program, and a link.
  testing::WriteBytes(Path("@@Qyb@@.@@@"), {'k', 'e', 'e', 'p'});
  testing::WriteBytes(Path("OUTSIDE"), {'o', 'u', 't'});
  // Writing through this link would change OUTSIDE, so its bytes are compared after the rebuild.
  fs::create_symlink(Path("OUTSIDE"), Path("@@Qyb@@.NDX"));
  // The hard link shares its contents with T.NDX. An index rewritten in place would change OLD.NDX
  // as well, while a new file put under the name leaves the old bytes there.
  fs::create_hard_link(Path("T.NDX"), Path("OLD.NDX"));
  const std::vector<uint8_t> before = testing::ReadBytes(Path("T.NDX"));
  // Seen near the end of the table: the run file and the new index, under free names.
  std::vector<std::string> while_sorting;
  const IndexSpec spec{"T.NDX",
                       [&] {
                         // The key function runs in the middle of the rebuild, which makes it the
                         // place to look at the directory. Record 19999 of 20000 is late enough
                         // for both temporary files to exist.
                         if (DbRecNo() == 19999) while_sorting = Files(dir_);
                         return KeyValue(DbFieldGet("NAME"));
                       },
                       'C'};
  DbOpen("T.DBF", false, "", std::span(&spec, 1));
  ASSERT_EQ(DbReindex(), 0);
  // The numbered names sort first because the digit 1 comes before @ in ASCII.
  EXPECT_EQ(while_sorting, (std::vector<std::string>{"@@Qyb@1.@@@", "@@Qyb@1.NDX", "@@Qyb@@.@@@",
                                                      "@@Qyb@@.NDX", "OLD.NDX", "OUTSIDE", "T.DBF",
                                                      "T.NDX"}));
  EXPECT_EQ(testing::ReadBytes(Path("@@Qyb@@.@@@")), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
  EXPECT_EQ(testing::ReadBytes(Path("OUTSIDE")), (std::vector<uint8_t>{'o', 'u', 't'}));
  EXPECT_TRUE(fs::is_symlink(Path("@@Qyb@@.NDX")));
  EXPECT_EQ(testing::ReadBytes(Path("OLD.NDX")), before) << "the new index is a new file";
  EXPECT_EQ(Files(dir_), (std::vector<std::string>{"@@Qyb@@.@@@", "@@Qyb@@.NDX", "OLD.NDX",
                                                   "OUTSIDE", "T.DBF", "T.NDX"}));
  const testing::NdxWalk walk = Walk();
  EXPECT_EQ(walk.fault, "");
  EXPECT_EQ(walk.entries.size(), names.size());
  // The walk reads the file's bytes and SkipOrder goes through the engine; both must give the same
  // record order.
  EXPECT_EQ(SkipOrder(), Recs(walk));
}

TEST_F(IndexRebuildTest, AFailedReindexKeepsTheOldIndexAndRemovesItsFiles) {
  SmallPool();
  WriteFiles(RandomNames(20000));
  const std::vector<uint8_t> before = testing::ReadBytes(Path("T.NDX"));
  const IndexSpec spec{"T.NDX",
                       [] {
                         // Fails the rebuild at record 19000 of 20000, when temporary files are
                         // already in use, to check that the error path removes them and leaves
                         // T.NDX byte for byte as it was.
                         if (DbRecNo() == 19000) RtError(RuntimeError::kReadFailed);
                         return KeyValue(DbFieldGet("NAME"));
                       },
                       'C'};
  DbOpen("T.DBF", false, "", std::span(&spec, 1));
  EXPECT_EQ(testing::FatalCode([] { DbReindex(); }), RuntimeError::kReadFailed);
  EXPECT_EQ(Files(dir_), (std::vector<std::string>{"T.DBF", "T.NDX"}));
  EXPECT_EQ(testing::ReadBytes(Path("T.NDX")), before);
}

TEST_F(IndexRebuildTest, TheOrderlyEndRemovesTemporaryFilesLeftByAnError) {
  std::string name;
  const int handle = ndx_internal::CreateTemp(Path(""), "@@@", name);
  ASSERT_GE(handle, 0);
  EXPECT_EQ(Files(dir_), std::vector<std::string>{"@@Qyb@@.@@@"});
  // The first file still exists, so the second call has to move on to a numbered name. It also
  // overwrites `name`, so removal cannot depend on this variable.
  const int second = ndx_internal::CreateTemp(Path(""), "@@@", name);
  EXPECT_EQ(name, Path("@@Qyb@1.@@@"));
  // Both handles are closed first, since removing the registered files does not close them.
  FileClose(handle);
  FileClose(second);
  DbResetForTest();
  EXPECT_TRUE(Files(dir_).empty());
}

}  // namespace
}  // namespace zemlak
