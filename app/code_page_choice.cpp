#include "app/code_page_choice.h"

#include <array>
#include <cstdio>
#include <optional>

#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/table/fields.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/values/code_page.h"
#include "runtime/values/code_page_guess.h"

namespace zemlak {
namespace {

// A .cpg file holds one short name; anything longer is no code page file.
constexpr size_t kMaxCpgSize = 64;
// The texts a code page is guessed from: enough to tell, and never more.
constexpr size_t kGuessSample = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

struct ChoiceState {
  std::string cpg_name;  // the .cpg file the current code page came from
};
ChoiceState state;

// The .cpg file beside the current table as found on disk, or "" when there is none.
std::string CpgFileOf(const WorkArea& area) {
  return PathFindAnyCase(PathWithExtension(area.full_name, "cpg"));
}

// The contents of `file`, at most kMaxCpgSize + 1 bytes; nullopt when unreadable.
std::optional<std::string> ReadSmallFile(const std::string& file) {
  const int handle = FileOpen(file, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) return std::nullopt;
  std::array<uint8_t, kMaxCpgSize + 1> bytes{};
  const uint32_t got = FileRead(handle, bytes);
  FileClose(handle);
  return std::string(reinterpret_cast<const char*>(bytes.data()), got);
}

std::string Hex(uint8_t byte) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "0x%02X", byte);
  return text.data();
}

}  // namespace

std::string AppChooseCodePage(std::string_view option) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return {};
  if (!option.empty()) {
    const std::optional<CodePage> page = CpByName(option);
    if (!page) return MsgText("unknown code page %s", {option});
    DbSetCodePage(*page, CodePageSource::kCommandLine);
    return {};
  }
  const std::string file = CpgFileOf(*area);
  if (file.empty()) return {};
  const std::optional<std::string> text = ReadSmallFile(file);
  if (!text) return MsgText("cannot read %s", {file});
  // Editors of today may put a byte order mark in front of the name.
  std::string_view name = *text;
  if (name.starts_with(kByteOrderMark)) name.remove_prefix(kByteOrderMark.size());
  const std::optional<CodePage> page =
      text->size() <= kMaxCpgSize ? CpByName(name) : std::nullopt;
  if (!page) return MsgText("%s names no known code page", {file});
  DbSetCodePage(*page, CodePageSource::kCpgFile);
  state.cpg_name = PathFileName(file);
  return {};
}

std::string AppCodePageLine() {
  const WorkArea* area = DbCurrent();
  if (area == nullptr) return {};
  std::string line(CpName(area->code_page));
  switch (area->code_page_from) {
    case CodePageSource::kCommandLine: return line + " (--codepage)";
    case CodePageSource::kCpgFile: return line + " (" + state.cpg_name + ")";
    case CodePageSource::kLanguageDriver:
      return line + " " + MsgText("(language driver %s)", {Hex(area->language_driver)});
    case CodePageSource::kDefault: break;
  }
  if (area->language_driver != 0) {
    return line + " " +
           MsgText("(default; unknown language driver %s)", {Hex(area->language_driver)});
  }
  return line + " " + MsgText("(default)");
}

}  // namespace zemlak

namespace zemlak {

std::string AppCodePageHint() {
  WorkArea* area = DbCurrent();
  if (area == nullptr || area->code_page_from != CodePageSource::kDefault ||
      area->language_driver != 0) {
    return {};
  }
  std::string sample;
  for (DbGoTo(kDbTop); !DbEof() && sample.size() < kGuessSample; DbSkip(1)) {
    for (const FieldDesc& field : area->fields) {
      if (field.type != 'C') continue;
      sample += DbFieldView(field);
      sample += ' ';
    }
  }
  DbGoTo(kDbTop);
  const std::optional<CodePage> page = CpGuess(sample);
  if (!page) return {};
  const std::string name(CpName(*page));
  return MsgText("likely %s by the letters of its texts: open it with --codepage %s",
                 {name, name});
}

}  // namespace zemlak
