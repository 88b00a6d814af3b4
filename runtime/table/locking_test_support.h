#pragma once
// Test support for shared access: a fixture with the EXCLUSIVE setting off and every
// file counting as remote on a network, and a small table of numbers to share.
#include <string>
#include <string_view>

#include "runtime/platform/platform.h"
#include "runtime/table/table_test_support.h"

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

 private:
  std::string numbers_path_;
};

}  // namespace zemlak::testing
