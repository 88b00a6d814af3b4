#pragma once
// Test support for shared access: a fixture with the EXCLUSIVE setting off and every
// file counting as remote on a network, and a small table of numbers to share.
#include <string>
#include <string_view>

#include "runtime/platform/platform.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak::testing {

class SharedTableTest : public TableTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Switches the network setting and detects it again.
  static void UseNetwork(platform::NetworkMode mode);
  // Writes `name` with `records` records of one field NR (N 5): 1, 2, 3 ...; returns
  // its path and remembers it for DeletionFlags.
  std::string WriteNumbers(std::string_view name, int records);
  static constexpr uint32_t HeaderLength() { return 65; }
  static constexpr uint32_t RecordLength() { return 6; }
  // The deletion flags of the records as the file on disk holds them.
  std::string DeletionFlags() const;
  // Writes T.DBF of `records` numbers (WriteNumbers) and opens it as station A (work
  // area 1) and again as station B (area 2, the same file opened a second time); A is
  // current afterwards. Returns its path.
  std::string OpenBoth(int records);
  // Writes M.DBF with the memo field TEXT and one record whose memo (block 1 of M.DBT)
  // is `text`, and opens it.
  void OpenMemoTable(std::string_view text);
  // Makes the work area of station 'A' or 'B' current and returns it.
  static WorkArea& Station(char station);

 private:
  std::string numbers_path_;
};

}  // namespace zemlak::testing
