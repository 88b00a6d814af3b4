/*
 * Drives output files, device readiness, the spooler and the console bell, mostly against real
 * system objects: temporary files, links, a FIFO, /dev/null, /dev/full and a pipe. Each
 * DevicesTest case works in a directory of its own that is removed afterwards. The process-wide
 * settings a case changes (PATH, the working directory, the umask) are put back inside that case,
 * so that later ones do not inherit them.
 */
#include "runtime/platform/devices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "runtime/platform/bell.h"
#include "runtime/platform/spooler.h"

namespace zemlak::platform {
namespace {

namespace fs = std::filesystem;

// The span points into the text's own storage, so the text must outlive its use.
std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DevicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = fs::temp_directory_path() / ("zemlak_devices_" + std::to_string(random()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(std::string_view name) const { return (dir_ / name).string(); }
  void Write(std::string_view name, std::string_view text) const {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(DevicesTest, OutputFilesAreEmptiedOrCreatedButNeverThroughADanglingLink) {
  Write("alt.txt", "alter Inhalt");
  fs::create_symlink(dir_ / "alt.txt", dir_ / "zeiger.txt");
  // The target is never made, so the link leads nowhere: the plain open gives ENOENT, the O_EXCL
  // create gives EEXIST, and the second plain open gives ENOENT again, which ends in code 2.
  fs::create_symlink(dir_ / "ziel", dir_ / "falle.txt");
  fs::create_directory(dir_ / "ordner");
  ASSERT_EQ(0, mkfifo(Path("rohr").c_str(), 0600));
  const struct {
    const char* name;
    std::string path;
    bool opens;
  } cases[] = {
      {"new file", Path("neu.txt"), true},
      {"existing file", Path("alt.txt"), true},
      {"link to an existing file", Path("zeiger.txt"), true},
      {"link to nothing", Path("falle.txt"), false},
      {"directory", Path("ordner"), false},
      {"fifo, without blocking", Path("rohr"), false},
      {"missing directory", Path("fehlt/neu.txt"), false},
      {"device", "/dev/null", true},
      {"empty name", "", false},
      {"name with a zero byte", Path("neu.txt") + std::string(1, '\0') + "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const IoResult opened = OpenOutputFile(c.path, Sharing::kDenyNone);
    EXPECT_EQ(c.opens, opened.ok());
    if (!opened.ok()) {
      EXPECT_EQ(2, opened.error);
      continue;
    }
    EXPECT_GE(opened.value, kFirstOutputFd);
    EXPECT_EQ(FD_CLOEXEC, fcntl(static_cast<int>(opened.value), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(WriteOutput(static_cast<int>(opened.value), Bytes("neu")).ok());
    CloseFile(static_cast<int>(opened.value));
  }
  // This file was opened twice, by name and through its link; each open emptied it first, so one
  // "neu" remains rather than two.
  EXPECT_EQ("neu", Contents(dir_ / "alt.txt"));
  EXPECT_EQ("neu", Contents(dir_ / "neu.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "ziel"));
  // umask can only be read by setting it, so the old mask goes straight back. With a mask of 022
  // the check below expects 0644.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat info;
  ASSERT_EQ(0, stat(Path("neu.txt").c_str(), &info));
  EXPECT_EQ(0666 & ~mask, info.st_mode & 0777);
}

TEST_F(DevicesTest, SharingHoldsForOutputFiles) {
  const IoResult held = OpenOutputFile(Path("a.txt"), Sharing::kDenyAll);
  ASSERT_TRUE(held.ok());
  // The lock belongs to the open file description, so it conflicts even within one process, and it
  // outlives the first descriptor, which OpenOutputFile closes after duplicating it.
  EXPECT_FALSE(OpenFile(Path("a.txt"), OpenRequest{}).ok());
  EXPECT_FALSE(OpenOutputFile(Path("a.txt"), Sharing::kDenyNone).ok());
  CloseFile(static_cast<int>(held.value));
  const IoResult shared = OpenOutputFile(Path("a.txt"), Sharing::kDenyNone);
  ASSERT_TRUE(shared.ok());
  const IoResult reader = OpenFile(Path("a.txt"), OpenRequest{});
  EXPECT_TRUE(reader.ok());
  CloseFile(static_cast<int>(reader.value));
  CloseFile(static_cast<int>(shared.value));
}

TEST_F(DevicesTest, WriteFailuresAreReported) {
  // /dev/full is a character device, so it passes the type check on opening, but its writes fail
  // with ENOSPC.
  const IoResult full = OpenOutputFile("/dev/full", Sharing::kDenyNone);
  ASSERT_TRUE(full.ok());
  const IoResult put = WriteOutput(static_cast<int>(full.value), Bytes("x"));
  EXPECT_FALSE(put.ok());
  EXPECT_EQ(3001, put.error);
  CloseFile(static_cast<int>(full.value));
}

// A pipe stands in for a device whose buffer can fill up.
TEST_F(DevicesTest, BusyDeviceIsNotReadyAndIsWaitedFor) {
  int ends[2];
  // Both ends are non-blocking: the fill loop ends on EAGAIN when the pipe is full, and the
  // draining thread's loop ends when it is empty.
  ASSERT_EQ(0, pipe2(ends, O_NONBLOCK | O_CLOEXEC));
  EXPECT_TRUE(DeviceReady(ends[1]));
  const std::string block(4096, 'x');
  while (write(ends[1], block.data(), block.size()) > 0) {
  }
  EXPECT_FALSE(DeviceReady(ends[1]));
  std::thread drain([&] {
    char sink[4096];
    // The delay gives WriteOutput time to meet the full pipe and wait in poll until reading makes
    // room.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    while (read(ends[0], sink, sizeof sink) > 0) {
    }
  });
  EXPECT_TRUE(WriteOutput(ends[1], Bytes(block)).ok());
  drain.join();
  close(ends[0]);
  close(ends[1]);
}

TEST_F(DevicesTest, SpoolerIsFoundOnlyInAbsoluteDirectories) {
  const std::string saved = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  fs::create_directories(dir_ / "bin");
  fs::create_directories(dir_ / "stumm");
  Write("bin/lp", "#!/bin/sh\n");
  Write("stumm/lp", "#!/bin/sh\n");
  chmod(Path("bin/lp").c_str(), 0755);
  chmod(Path("stumm/lp").c_str(), 0644);
  const std::string cwd = fs::current_path().string();
  // From here the relative entry "bin" would lead to a runnable lp, so an empty result shows that
  // the entry was passed over and not merely missing.
  fs::current_path(dir_);
  const struct {
    std::string path;
    std::string program;
  } cases[] = {
      {Path("bin"), Path("bin") + "/lp"},
      {Path("stumm") + ":" + Path("bin"), Path("bin") + "/lp"},
      {"bin", ""},
      {":.:bin", ""},
      {Path("stumm"), ""},
      {Path("fehlt"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(c.program, SpoolerProgram());
  }
  unsetenv("PATH");
  EXPECT_EQ("", SpoolerProgram());
  setenv("PATH", saved.c_str(), 1);
  fs::current_path(cwd);
}

TEST_F(DevicesTest, SpoolJobsHoldUtf8WithControlsUnchanged) {
  const IoResult job = SpoolerNewJob();
  ASSERT_TRUE(job.ok());
  // The literal is split before E, since E is a hexadecimal digit and would otherwise join the
  // \x1B escape.
  ASSERT_TRUE(SpoolerWrite(static_cast<int>(job.value), Bytes("M\x81ller\xC4\f\r\n\x1B" "E")).ok());
  std::string back(64, '\0');
  const IoResult got = ReadFileAt(static_cast<int>(job.value), 0,
                                  {reinterpret_cast<uint8_t*>(back.data()), back.size()});
  ASSERT_TRUE(got.ok());
  // The 12 bytes written come back as 15: 0x81 becomes two bytes of UTF-8 and 0xC4 becomes three.
  back.resize(static_cast<std::size_t>(got.value));
  EXPECT_EQ("M\xC3\xBCller\xE2\x94\x80\f\r\n\x1B" "E", back);
  SpoolerDiscard(static_cast<int>(job.value));
}

// The expected bytes set pitch (10) and duration (11), ring, and then reset both. Pitch is held to
// 0..32767 and 2500 ms is cut to 1999; a duration of zero or less gives no bytes at all, not even
// the bell.
TEST(ConsoleBell, SequenceSetsTheToneWithinWhatTheConsoleTakes) {
  const struct {
    int32_t hz;
    int32_t ms;
    std::string bytes;
  } cases[] = {
      {700, 50, "\x1b[10;700]\x1b[11;50]\a\x1b[10]\x1b[11]"},
      {200, 200, "\x1b[10;200]\x1b[11;200]\a\x1b[10]\x1b[11]"},
      {200, 2500, "\x1b[10;200]\x1b[11;1999]\a\x1b[10]\x1b[11]"},
      {-5, 50, "\x1b[10;0]\x1b[11;50]\a\x1b[10]\x1b[11]"},
      {99999, 50, "\x1b[10;32767]\x1b[11;50]\a\x1b[10]\x1b[11]"},
      {700, 0, ""},
      {700, -100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz " + std::to_string(c.ms) + " ms");
    EXPECT_EQ(c.bytes, ConsoleBellBytes(c.hz, c.ms));
  }
}

}  // namespace
}  // namespace zemlak::platform
