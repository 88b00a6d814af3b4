/*
 * Finds the gettext catalogs from the running binary's own location and looks texts up in them.
 * MessagesOpen must run first: it stores the domain that the lookups share, and while that is
 * empty they hand back the English input. Lookups pass gettext temporary copies of the keys, so an
 * untranslated answer is swapped for the caller's own view before the copies die.
 */
#include "runtime/platform/messages.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <clocale>

#include "zemlak_build.h"

namespace zemlak::platform {
namespace {

struct MessagesState {
  std::string domain;  // empty until MessagesOpen
};
MessagesState state;

// The path of the running program, "" when the system does not say.
std::string ProgramPath() {
  std::array<char, 4096> path{};
  // readlink adds no terminator, so the returned count sets the string's length.
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  return n > 0 ? std::string(path.data(), static_cast<std::size_t>(n)) : std::string();
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// `english` when gettext answered with the key it was given (no translation).
std::string_view Answer(const char* answer, const std::string& key, std::string_view english) {
  // Compares addresses, not text: gettext returns the very key pointer when it finds no
  // translation.
  return answer == key.c_str() ? english : std::string_view(answer);
}

}  // namespace

std::string MessagesDirectoryFor(std::string_view binary, std::string_view installed) {
  const std::size_t slash = binary.rfind('/');
  // "/opt/bin/tool" gives "/opt/bin", a bare "tool" gives ".", and "/tool" gives "", which still
  // yields "/locale" below.
  const std::string dir(slash == std::string_view::npos ? "." : binary.substr(0, slash));
  const std::string beside = dir + "/locale";
  if (IsDirectory(beside)) return beside;
  return dir + "/" + std::string(installed);
}

void MessagesOpen(std::string_view domain) {
  std::setlocale(LC_MESSAGES, "");
  state.domain = domain;
  const std::string dir = MessagesDirectoryFor(ProgramPath(), kBuildLocaleFromBinary);
  ::bindtextdomain(state.domain.c_str(), dir.c_str());
  ::bind_textdomain_codeset(state.domain.c_str(), "UTF-8");
}

std::string_view MessageText(std::string_view english) {
  // An empty key would fetch the catalog's header entry instead of a translation.
  if (state.domain.empty() || english.empty()) return english;
  const std::string key(english);
  return Answer(::dgettext(state.domain.c_str(), key.c_str()), key, english);
}

std::string_view MessageTextPlural(std::string_view singular, std::string_view plural,
                                   unsigned long n) {
  const std::string_view english = n == 1 ? singular : plural;
  if (state.domain.empty()) return english;
  const std::string one(singular);
  const std::string many(plural);
  const char* answer = ::dngettext(state.domain.c_str(), one.c_str(), many.c_str(), n);
  // Either local copy can come back untranslated, and both end with this call.
  if (answer == one.c_str() || answer == many.c_str()) return english;
  return answer;
}

std::string MessagesLanguage() {
  if (state.domain.empty()) return {};
  // The header entry of the catalog gettext chose: "...\nLanguage: de\n...".
  const std::string_view header = ::dgettext(state.domain.c_str(), "");
  constexpr std::string_view kField = "Language: ";
  const std::size_t at = header.find(kField);
  if (at == std::string_view::npos) return {};
  const std::size_t start = at + kField.size();
  // Without a closing newline the count is huge, and substr clamps it to the header's end.
  return std::string(header.substr(start, header.find('\n', start) - start));
}

}  // namespace zemlak::platform
