#pragma once
// COPY TO: writes records of the current table, within a scope and under a condition,
// to a new table (all fields or a list, memo texts included), a fixed-width text file
// (SDF) or a delimited text file, front to back through the sequential write buffer.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/table/work_area.h"

namespace zemlak {

// The output form: 0 table ("DBF"), 1 SDF text ("TXT"), ' ' trimmed values separated
// by one blank, any other character c: trimmed values separated by ",", character
// fields enclosed in c ("TXT").
constexpr uint8_t kCopyTable = 0;
constexpr uint8_t kCopySdf = 1;
constexpr uint8_t kCopyBlank = ' ';

// What the text forms write: the table's bytes as they are, or its texts converted
// from the table's code page to UTF-8 (then without the closing 0x1A).
enum class CopyEncoding : uint8_t { kTableBytes, kUtf8 };

// Whether the records marked deleted are copied (the table form keeps their mark) or
// left out; a copy keeps them unless told otherwise.
enum class CopyDeleted : uint8_t { kKeep, kSkip };

// The file DbCopyTo writes for `name` in `mode`: "DBF" (table form) or "TXT" (text
// forms) added when its last path component has no extension.
std::string DbCopyOutputName(std::string_view name, uint8_t mode);

// Copies records to `name` (the form's default extension added when it has none):
// count 0 is ALL from the top, n >= 1 NEXT n from the current record; `cond` returns
// -1 to stop, 0 to skip a record. An empty `fields` means all fields in descriptor
// order. Text lines end with CR LF and the file with 0x1A. With kSkip, records marked
// deleted are not written. Returns the number of records written. Raises kNoTable,
// kOpenFailed (cannot create), kNoField (unknown field), kWriteFailed.
int32_t DbCopyTo(std::string_view name, int32_t count, const DbCondition& cond, uint8_t mode,
                 std::span<const std::string_view> fields = {},
                 CopyEncoding encoding = CopyEncoding::kTableBytes,
                 CopyDeleted deleted = CopyDeleted::kKeep);

}  // namespace zemlak
