#include "runtime/platform/directory.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

namespace zemlak::platform {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};

bool IsDirectoryAt(int dir_fd, const char* name) {
  struct stat st {};
  return fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<DirEntry> ListDirectory(std::string_view path) {
  std::vector<DirEntry> entries;
  const std::string p(path.empty() ? "." : path);
  std::unique_ptr<DIR, DirCloser> dir(opendir(p.c_str()));
  if (!dir) return entries;
  const int fd = dirfd(dir.get());
  while (const dirent* e = readdir(dir.get())) {
    DirEntry entry;
    entry.name = e->d_name;
    if (e->d_type == DT_DIR) {
      entry.is_directory = true;
    } else if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      entry.is_directory = IsDirectoryAt(fd, e->d_name);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
}

bool ChangeDirectory(std::string_view path) {
  const std::string p(path);
  return !p.empty() && chdir(p.c_str()) == 0;
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr &&
                                             pw->pw_dir[0] == '/') {
    return pw->pw_dir;
  }
  return "/";
}

}  // namespace zemlak::platform
