/*
 * Wraps the process's current directory and finds the home directory; failures show as an empty
 * string, false or "/", not as an error code.
 */
#include "runtime/platform/directory.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace zemlak::platform {

std::string CurrentDirectory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      return buffer;
    }
    if (errno != ERANGE) return {};
    // ERANGE means the path did not fit, so the buffer doubles (256, 512, 1024) and getcwd is
    // tried again.
    buffer.resize(buffer.size() * 2);
  }
}

bool ChangeDirectory(std::string_view path) {
  const std::string p(path);
  return !p.empty() && chdir(p.c_str()) == 0;
}

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* pw = getpwuid(getuid());
      pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') {
    return pw->pw_dir;
  }
  return "/";
}

}  // namespace zemlak::platform
