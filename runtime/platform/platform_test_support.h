#pragma once
// Test support shared by the tests of every module: a scratch directory of its own per
// test, and whole-file reads and writes that go around the runtime's file layers.
// Nothing here touches runtime state.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zemlak::testing {

// A new, empty directory under the system's temporary directory, removed with all it
// holds (read-only parts too) when the object goes. Entered, it is the working
// directory until then, and the previous one comes back first.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  // Makes it the working directory; at most once.
  void Enter();
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string path() const { return path_.string(); }

 private:
  std::filesystem::path path_;
  std::filesystem::path previous_;  // empty unless entered
};

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
// The whole file; empty when it cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

}  // namespace zemlak::testing
