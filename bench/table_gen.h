#pragma once
// Generates benchmark tables: customer records of 150 bytes (German names and places,
// amounts, dates), optionally with a memo field whose text every tenth record has.
#include <cstdint>
#include <string>

namespace zemlak::bench {

struct GenSpec {
  uint32_t records = 100000;
  bool with_memo = false;
  uint32_t deleted_per_mille = 0;  // records marked deleted, spread evenly
};

// Writes `path` (and its .DBT beside it when with_memo). Overwrites existing files.
void GenerateTable(const std::string& path, const GenSpec& spec);

}  // namespace zemlak::bench
