#pragma once
// Generates benchmark tables: customer records of 150 bytes (German names and places,
// amounts, dates), optionally with a memo field whose text every tenth record has.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zemlak::bench {

struct GenSpec {
  uint32_t records = 100000;
  bool with_memo = false;
  uint32_t deleted_per_mille = 0;  // records marked deleted, spread evenly
};

// A scratch directory for generated tables under the system's temporary directory,
// created with the object and removed with everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(std::string_view name)
      : path_(std::filesystem::temp_directory_path() / name) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes `path` (and its .DBT beside it when with_memo). Overwrites existing files.
void GenerateTable(const std::string& path, const GenSpec& spec);

}  // namespace zemlak::bench
