/*
 * Takes paths apart by searching for the last "/" and the last "." after it, and puts names
 * together from the parts. LastPartStart and ExtensionDot hold these two rules, and the public
 * functions build on them. The two functions that read a directory go through FilesOf, which drops
 * directories and sorts, so their results do not hang on the order the system lists names in.
 */
#include "runtime/core/path.h"

#include <algorithm>

#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr size_t kBaseNameLength = 8;

// Where the last part of `path` begins.
size_t LastPartStart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// The "." that starts the extension, or npos.
size_t ExtensionDot(std::string_view path) {
  const size_t dot = path.rfind('.');
  // A "." before the last "/" belongs to a directory: in "dir.d/name" the dot is at 3 and the last
  // part starts at 6, so there is no extension.
  if (dot == std::string_view::npos || dot < LastPartStart(path)) return std::string_view::npos;
  return dot;
}

// Bytes outside A to Z pass unchanged, whatever the locale, so the bytes of UTF-8 letters have to
// match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualAnyCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

// The names of the files (not directories) in `dir`, in name order.
std::vector<std::string> FilesOf(std::string_view dir) {
  std::vector<std::string> names;
  for (platform::DirEntry& entry : platform::ListDirectory(dir.empty() ? "." : dir)) {
    if (!entry.is_dir) names.push_back(std::move(entry.name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::string PathDirectory(std::string_view path) {
  return std::string(path.substr(0, LastPartStart(path)));
}

std::string PathFileName(std::string_view path) {
  return std::string(path.substr(LastPartStart(path)));
}

std::string PathStem(std::string_view path) {
  const size_t start = LastPartStart(path);
  // npos is the largest size_t, so without an extension the minimum is the path's length. For
  // "dir/a.b" the start is 4 and the dot 5, which leaves one character, "a".
  return std::string(path.substr(start, std::min(ExtensionDot(path), path.size()) - start));
}

std::string PathExtension(std::string_view path) {
  const size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string FileBaseName(std::string_view path) {
  const std::string_view name = path.substr(LastPartStart(path));
  // The limit counts bytes, and the cut is at the first "." while the extension starts at the
  // last: "a.b.c" gives "a".
  return std::string(name.substr(0, std::min({name.find('.'), name.size(), kBaseNameLength})));
}

std::string PathShortName(std::string_view path) {
  return FileBaseName(path) + PathExtension(path);
}

std::string PathWithDefaultExtension(std::string_view path, std::string_view ext) {
  std::string result(path);
  if (ExtensionDot(path) == std::string_view::npos) result.append(".").append(ext);
  return result;
}

std::string PathWithExtension(std::string_view path, std::string_view ext) {
  std::string result(path.substr(0, std::min(ExtensionDot(path), path.size())));
  return result.append(".").append(ext);
}

std::string PathFindAnyCase(std::string_view path) {
  // The exact spelling wins, even when another name differing only in case sorts before it.
  if (platform::FileExists(path)) return std::string(path);
  const std::string dir = PathDirectory(path);
  const std::string_view name = path.substr(dir.size());
  if (name.empty()) return {};
  for (const std::string& candidate : FilesOf(dir)) {
    if (EqualAnyCase(candidate, name)) return dir + candidate;
  }
  return {};
}

std::vector<std::string> PathFilesWithExtension(std::string_view dir, std::string_view ext) {
  std::vector<std::string> found;
  const std::string wanted = "." + std::string(ext);
  for (const std::string& name : FilesOf(dir)) {
    if (EqualAnyCase(PathExtension(name), wanted)) found.push_back(std::string(dir) + name);
  }
  return found;
}

}  // namespace zemlak
