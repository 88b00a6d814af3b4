#pragma once
// Names and paths of the table engine's files, and the small text tests on names and
// stored numbers its units share. Not part of the engine's interface; pure functions
// except FindCompanion, which looks at the directory.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak::table_internal {

// `name` with ".EXT" appended when its last path component has no extension.
std::string WithDefaultExtension(std::string_view name, std::string_view ext);
// `name` with its extension replaced by `ext` (appended when it has none).
std::string WithExtension(std::string_view name, std::string_view ext);
// The directory part of `path` including its final "/", or empty.
std::string DirectoryOf(std::string_view path);
// `name` when it exists, else a file of the same directory whose name equals it in
// any letter case, else empty.
std::string FindCompanion(std::string_view name);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view text);
// The decimal number `text` begins with after leading blanks (0 when none).
int64_t LeadingNumber(std::string_view text);
// The block number held by a memo field's characters; 0 for blank, zero or negative.
uint32_t MemoBlockOf(std::string_view field_text);
// STR(value, width, 0) as stored in a memo field.
std::string MemoFieldText(uint32_t block, uint16_t width);

}  // namespace zemlak::table_internal
