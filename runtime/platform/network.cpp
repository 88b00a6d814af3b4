// Network presence and remote files: a setting taken from the environment once,
// and the file system type that statfs reports for an open file.
#include <sys/vfs.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "runtime/platform/platform.h"
#include "runtime/platform/platform_testing.h"

namespace zemlak::platform {
namespace {

struct NetworkState {
  bool known = false;
  NetworkMode mode = NetworkMode::kNone;
};
NetworkState network;

NetworkMode ModeFromEnvironment() {
  const char* text = std::getenv("ZEMLAK_NETWORK");
  if (text == nullptr) return NetworkMode::kNone;
  const std::string_view value = text;
  if (value == "all") return NetworkMode::kAll;
  if (value == "remote") return NetworkMode::kRemoteOnly;
  return NetworkMode::kNone;
}

// Magic numbers of the network file systems, as statfs reports them in f_type.
constexpr unsigned long kNetworkFileSystems[] = {
    0x6969,      // NFS
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x517B,      // SMB
    0x564C,      // NCP (NetWare)
    0x01021997,  // 9P
    0x5346414F,  // AFS
    0x00C36400,  // Ceph
    0x73757245,  // Coda
};

}  // namespace

NetworkMode Network() {
  if (!network.known) {
    network.mode = ModeFromEnvironment();
    network.known = true;
  }
  return network.mode;
}

void SetNetwork(NetworkMode mode) {
  network.mode = mode;
  network.known = true;
}

void NetworkForgetForTest() { network = NetworkState{}; }

namespace {

bool IsNetworkType(const struct statfs& info) {
  const auto type = static_cast<unsigned long>(info.f_type) & 0xFFFFFFFFul;
  for (unsigned long magic : kNetworkFileSystems) {
    if (type == magic) return true;
  }
  return false;
}

}  // namespace

bool OnNetworkFileSystem(int fd) {
  struct statfs info;
  int result;
  do {
    result = fstatfs(fd, &info);
  } while (result != 0 && errno == EINTR);
  return result == 0 && IsNetworkType(info);
}

bool PathOnNetworkFileSystem(std::string_view path) {
  const std::string name(path);
  if (name.find('\0') != std::string::npos) return false;
  struct statfs info;
  int result;
  do {
    result = statfs(name.c_str(), &info);
  } while (result != 0 && errno == EINTR);
  return result == 0 && IsNetworkType(info);
}

}  // namespace zemlak::platform
