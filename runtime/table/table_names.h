#pragma once
// The small text tests on names and stored numbers the table engine's units share
// (file names and paths are path.h's). Not part of the engine's interface; pure
// functions.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak::table_internal {

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);
// The decimal number `text` begins with after leading blanks (0 when none).
int64_t LeadingNumber(std::string_view text);
// The block number held by a memo field's characters; 0 for blank, zero or negative.
uint32_t MemoBlockOf(std::string_view field_text);
// STR(value, width, 0) as stored in a memo field.
std::string MemoFieldText(uint32_t block, uint16_t width);

}  // namespace zemlak::table_internal
