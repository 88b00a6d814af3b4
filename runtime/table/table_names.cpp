/*
 * Compares names without regard to ASCII case and converts between block numbers and the
 * blank-padded text of memo fields.
 */
#include "runtime/table/table_names.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "runtime/values/number.h"

namespace zemlak::table_internal {
namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

std::string_view TrimBlanks(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int64_t LeadingNumber(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') negative = text[i++] == '-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The cap keeps a long row of digits from overflowing. It lies above UINT32_MAX, so
    // MemoBlockOf still sees such a number as too large and returns 0.
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT64_C(1) << 40);
  }
  return negative ? -value : value;
}

uint32_t MemoBlockOf(std::string_view field_text) {
  const int64_t block = LeadingNumber(field_text);
  return block <= 0 || block > UINT32_MAX ? 0 : static_cast<uint32_t>(block);
}

std::string MemoFieldText(uint32_t block, uint16_t width) {
  // Ten digits hold the largest block number, 4294967295, so to_chars cannot run out of room.
  // Block 12 in width 10 becomes eight blanks and "12".
  std::array<char, 10> digits{};
  const auto end = std::to_chars(digits.begin(), digits.end(), block).ptr;
  const auto len = static_cast<size_t>(end - digits.begin());
  // A number wider than the field takes the general formatter's overflow form.
  if (len > width) return NumFormat(block, width, 0);
  std::string text(width - len, ' ');
  text.append(digits.begin(), end);
  return text;
}

}  // namespace zemlak::table_internal
