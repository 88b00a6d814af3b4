/*
 * Fixture code that lets one test process act as two stations sharing a table. SetUp applies the
 * shared, networked settings after the base fixture's own, and TearDown closes the tables while
 * those settings still hold, then undoes them. WriteNumbers stores the path that DeletionFlags
 * later reads, so it must run first, directly or through OpenBoth.
 */
#include "runtime/table/locking_test_support.h"

#include "runtime/core/settings.h"
#include "runtime/table/locking.h"
#include "runtime/table/work_area.h"

namespace zemlak::testing {

void SharedTableTest::SetUp() {
  TableTest::SetUp();
  SetBlock().exclusive = false;
  UseNetwork(platform::NetworkMode::kAll);
}

void SharedTableTest::TearDown() {
  FatalCode([] { DbCloseAll(); });
  SetBlock().lock_wait = 0;
  UseNetwork(platform::NetworkMode::kNone);
  TableTest::TearDown();
}

void SharedTableTest::UseNetwork(platform::NetworkMode mode) {
  platform::SetNetwork(mode);
  DbNetDetect();
}

std::string SharedTableTest::WriteNumbers(std::string_view name, int records) {
  TableSpec spec;
  spec.fields = {{"NR", 'N', 5}};
  for (int i = 1; i <= records; ++i) {
    std::string number = std::to_string(i);
    // The leading blank is the deletion flag and the number is right-aligned in 5 columns, so 12
    // gives four blanks and "12". The subtraction is unsigned, so `records` must not exceed 99999.
    spec.records.push_back(" " + std::string(5 - number.size(), ' ') + number);
  }
  numbers_path_ = Write(name, spec);
  return numbers_path_;
}

std::string SharedTableTest::OpenBoth(int records) {
  const std::string path = WriteNumbers("T.DBF", records);
  DbSelect("1");
  DbOpen(path);
  DbSelect("2");
  // The other spelling reaches the same file only while the current directory is the one Write
  // uses.
  DbOpen("./T.DBF");
  DbSelect("1");
  return path;
}

void SharedTableTest::OpenMemoTable(std::string_view text) {
  TableSpec spec;
  spec.version = 0x83;
  spec.fields = {{"TEXT", 'M', 10}};
  spec.records = {"          1"};
  Write("M.DBF", spec);
  WriteBytes(Path("M.DBT"), BuildMemo({std::string(text)}));
  DbOpen(Path("M.DBF"));
}

WorkArea& SharedTableTest::Station(char station) {
  DbSelect(station == 'A' ? "1" : "2");
  return *DbCurrent();
}

std::string SharedTableTest::DeletionFlags() const {
  const std::vector<uint8_t> bytes = ReadBytes(numbers_path_);
  const uint32_t count = U32At(bytes, 4);
  std::string flags;
  for (uint32_t r = 0; r < count; ++r) {
    // Record 3 (r = 2) has its flag at 65 + 2 * 6 = 77; `at` throws when the file is shorter than
    // its header's count implies.
    flags.push_back(static_cast<char>(bytes.at(HeaderLength() + r * RecordLength())));
  }
  return flags;
}

}  // namespace zemlak::testing
