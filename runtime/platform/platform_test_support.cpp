/*
 * Gives tests a randomly named scratch directory and plain stream access to whole files, so that a
 * test can prepare or inspect bytes without the code it is testing.
 */
#include "runtime/platform/platform_test_support.h"

#include <fstream>
#include <iterator>
#include <random>

namespace zemlak::testing {

ScratchDir::ScratchDir() {
  std::random_device seed;
  path_ = std::filesystem::temp_directory_path() /
          ("zemlak-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
  // The error_code forms keep a failed cleanup from throwing out of the destructor. The working
  // directory is left before it is removed, and owner rights come back first, since entries cannot
  // be deleted from a directory without write permission.
  std::error_code ignored;
  if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void ScratchDir::Enter() {
  previous_ = std::filesystem::current_path();
  std::filesystem::current_path(path_);
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace zemlak::testing
