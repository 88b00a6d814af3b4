#pragma once
// Test support for the table engine: table files built byte by byte (independently of
// the engine's own encoder), a scratch directory per test, and a fixture that starts
// a fresh runtime with fatal errors trapped.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/error_codes.h"
#include "runtime/platform/platform_test_support.h"

namespace zemlak::testing {

struct FieldSpec {
  std::string name;
  char type;
  uint8_t len;
  uint8_t dec = 0;
};

// A table file as bytes. Records are given without the deletion flag; a record
// whose text begins with '*' is written as deleted (the '*' is the flag).
struct TableSpec {
  std::vector<FieldSpec> fields;
  std::vector<std::string> records;  // flag byte first: ' ' or '*', then the fields
  uint8_t version = 0x03;
  std::array<uint8_t, 3> date = {26, 12, 23};
  int32_t stored_count = -1;      // record count written (-1: the number of records)
  int32_t header_len = -1;        // header length written (-1: computed)
  int32_t rec_len = -1;           // record length written (-1: computed)
  size_t extra_header_bytes = 0;  // zero bytes after the terminator
  bool end_byte = true;           // 0x1A after the last record
};
std::vector<uint8_t> BuildTable(const TableSpec& spec);

// A memo file: next free block and the blocks' bytes (block n at n * 512).
std::vector<uint8_t> BuildMemo(const std::vector<std::string>& texts_from_block_1,
                               bool terminate = true);

std::string AsText(const std::vector<uint8_t>& bytes);
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at);

// Runs `body` and returns the code of the fatal runtime error it raised (0 for none).
RuntimeError FatalCode(const std::function<void()>& body);

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A path inside this test's scratch directory.
  std::string Path(std::string_view name) const;
  // Writes `spec` as `name` (and `memo`, when given, beside it) and returns the path.
  std::string Write(std::string_view name, const TableSpec& spec);

  ScratchDir scratch_;  // also the working directory during the test
  std::filesystem::path dir_{scratch_.path()};
};

}  // namespace zemlak::testing
