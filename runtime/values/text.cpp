/*
 * Cuts, searches, pads and joins byte strings, one byte per character. Lengths and counts arrive
 * as int32_t, so negative ones are settled before the cast to std::size_t, where they would turn
 * into huge sizes. Most text results are fresh strings, but StrSubstrPiece and the rest member of
 * StrNextName are views that live only as long as the caller's text. StrSubstr adds the blanks to
 * what StrSubstrPiece takes, and the name functions build on StrIsNameChar.
 */
#include "runtime/values/text.h"

#include <algorithm>

#include "runtime/core/path.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

constexpr unsigned char kSharpS = 0xE1;
constexpr std::size_t kAliasMax = 10;

}  // namespace

std::string_view StrSubstrPiece(std::string_view text, int32_t start, int32_t length) {
  if (length < 0) return text.substr(0, 0);
  auto size = static_cast<int64_t>(text.size());
  // The inner max keeps the range of std::clamp valid for an empty text. For "abc" with start 9
  // and length 5, from is 2 and available 1, so the piece is "c" and StrSubstr adds four blanks.
  int64_t from = std::clamp<int64_t>(start, 1, std::max<int64_t>(size, 1)) - 1;
  int64_t available = std::min<int64_t>(length, size - from);
  return text.substr(static_cast<std::size_t>(std::min(from, size)),
                     static_cast<std::size_t>(std::max<int64_t>(available, 0)));
}

std::string StrSubstr(std::string_view text, int32_t start, int32_t length) {
  if (length < 0) return {};
  std::string out(StrSubstrPiece(text, start, length));
  out.resize(static_cast<std::size_t>(length), ' ');
  return out;
}

int32_t StrAt(std::string_view needle, std::string_view haystack) {
  // find reports an empty needle at offset 0, which would come out as position 1 instead of 0.
  if (needle.empty()) return 0;
  std::size_t at = haystack.find(needle);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

int32_t StrRat(std::string_view needle, std::string_view haystack) {
  if (needle.empty() || haystack.empty()) return 0;
  std::size_t at = haystack.rfind(needle);
  return at == std::string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

bool StrContains(std::string_view needle, std::string_view haystack) {
  return haystack.find(needle) != std::string_view::npos;
}

int32_t StrLen(std::string_view text) { return static_cast<int32_t>(text.size()); }

bool StrEmpty(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos;
}

std::string StrChr(int32_t code) { return std::string(1, static_cast<char>(code & 0xFF)); }

std::string StrSpace(int32_t n) {
  return std::string(static_cast<std::size_t>(std::max(n, 0)), ' ');
}

std::string StrReplicate(std::string_view text, int32_t count) {
  std::string out;
  if (count <= 0) return out;
  out.reserve(text.size() * static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) out.append(text);
  return out;
}

std::string StrPadRight(std::string_view text, int32_t width) {
  if (width < 0) return {};
  std::string out(text.substr(0, static_cast<std::size_t>(width)));
  out.resize(static_cast<std::size_t>(width), ' ');
  return out;
}

std::string StrPadLeft(std::string_view text, int32_t width) {
  auto w = static_cast<std::size_t>(std::clamp(width, 0, 255));
  if (text.size() >= w) return std::string(text.substr(text.size() - w));
  std::string out(w - text.size(), ' ');
  out.append(text);
  return out;
}

std::string StrTrim(std::string_view text) {
  std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string StrLTrim(std::string_view text) {
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string StrAllTrim(std::string_view text) { return StrLTrim(StrTrim(text)); }

std::string StrConcat(std::initializer_list<std::string_view> texts) {
  std::string out;
  for (std::string_view t : texts) {
    // out never grows past kStrConcatMax, so the subtraction cannot wrap below zero.
    out.append(t.substr(0, kStrConcatMax - out.size()));
    if (out.size() == kStrConcatMax) break;
  }
  return out;
}

int32_t StrDigits(std::string_view text, std::size_t offset, int count) {
  int32_t value = 0;
  // "20240315" from offset 4 with count 2 gives 3. A sign ends the run like any other non-digit,
  // and up to nine digits always fit in int32_t.
  for (std::size_t i = offset; count > 0 && i < text.size() && StrIsDigit(text[i]); ++i, --count) {
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool StrIsNameChar(char c) {
  // "ß" is tested by its code, so it counts whatever the case mapping returns for it. The cast
  // matters where char is signed and 0xE1 would be negative.
  return StrUpperChar(c) != StrLowerChar(c) || StrIsDigit(c) || c == '_' ||
         static_cast<unsigned char>(c) == kSharpS;
}

// "NAME, ORT" gives "NAME" and the rest "ORT". A text that starts with a separator gives an empty
// name while rest may still hold more, so only an empty rest marks the end.
StrName StrNextName(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && StrIsNameChar(text[end])) ++end;
  std::size_t next = end;
  while (next < text.size() && !StrIsNameChar(text[next])) ++next;
  return {std::string(text.substr(0, end)), text.substr(next)};
}

StrAlias StrSplitAlias(std::string_view text) {
  std::size_t arrow = text.find("->");
  if (arrow == std::string_view::npos) return {};
  // Only the alias is cut, while the offset counts the whole text before the arrow:
  // "verylongalias->NAME" gives "verylongal" and 15.
  return {std::string(text.substr(0, std::min(arrow, kAliasMax))), arrow + 2};
}

std::string StrDefaultExt(std::string_view name, std::string_view extension) {
  return PathWithDefaultExtension(name, extension);
}

}  // namespace zemlak
