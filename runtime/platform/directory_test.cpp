/*
 * Checks the directory functions against a real scratch tree, changing the process's working
 * directory and HOME and restoring both.
 */
#include "runtime/platform/directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/platform/platform_test_support.h"

namespace zemlak::platform {
namespace {

namespace fs = std::filesystem;

class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scratch_.Enter();
    fs::create_directories(root_ / "sub");
  }
  testing::ScratchDir scratch_;  // the working directory comes back at the end
  // Declared after scratch_, because members are built in this order and its path is read here.
  fs::path root_{scratch_.path()};
};

TEST_F(DirectoryTest, ChangeAndCurrentDirectory) {
  ASSERT_TRUE(ChangeDirectory(root_.string()));
  EXPECT_EQ(CurrentDirectory(), fs::canonical(root_).string());
  EXPECT_TRUE(ChangeDirectory("sub"));
  EXPECT_EQ(CurrentDirectory(), fs::canonical(root_ / "sub").string());
  EXPECT_FALSE(ChangeDirectory("does-not-exist"));
  EXPECT_FALSE(ChangeDirectory(""));
  EXPECT_EQ(CurrentDirectory(), fs::canonical(root_ / "sub").string());
  // A directory name far longer than any DOS path.
  const std::string deep(200, 'd');
  // Two names of 200 bytes exceed the 256-byte buffer CurrentDirectory starts with, so its growth
  // is tested too.
  fs::create_directories(root_ / deep / deep);
  EXPECT_TRUE(ChangeDirectory((root_ / deep / deep).string()));
  EXPECT_EQ(CurrentDirectory(), fs::canonical(root_ / deep / deep).string());
}

TEST_F(DirectoryTest, HomeComesFromTheEnvironment) {
  const char* old = std::getenv("HOME");
  // Copied, since setenv may invalidate the pointer from getenv.
  const std::string saved = old != nullptr ? old : "";
  setenv("HOME", "/srv/somewhere", 1);
  EXPECT_EQ(HomeDirectory(), "/srv/somewhere");
  setenv("HOME", "relative", 1);
  // A relative HOME is passed over; the password database's home and the "/" fallback both begin
  // with a slash.
  EXPECT_EQ(HomeDirectory().front(), '/');
  if (old != nullptr) {
    setenv("HOME", saved.c_str(), 1);
  } else {
    unsetenv("HOME");
  }
}

}  // namespace
}  // namespace zemlak::platform
