#pragma once
// Small helpers for the core's tests: a scratch directory removed at the end, and
// whole-file reads and writes that go around the file layer under test.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zemlak::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device seed;
    path_ = std::filesystem::temp_directory_path() /
            ("zemlak-core-" + std::to_string(seed()) + "-" + std::to_string(seed()));
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

// The smallest memory budget that gives a pool of `blocks` blocks: the start
// reserve, a block table of blocks + 2 entries and blocks + 1 blocks, one block's
// worth staying free for the write buffer.
inline uint64_t PoolBudgetFor(uint16_t blocks, uint32_t block_size = 16384) {
  return 10240 + 8 * (uint64_t{blocks} + 2) + (uint64_t{blocks} + 1) * (block_size + 32);
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that differ from record to record and from position to position.
inline std::vector<uint8_t> Pattern(std::size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  std::minstd_rand next(seed + 1);
  for (auto& b : bytes) b = static_cast<uint8_t>(next() % 251 + 1);
  return bytes;
}

}  // namespace zemlak::testing
