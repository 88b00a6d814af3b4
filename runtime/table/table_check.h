#pragma once
// CHECK of a table with its memo file and index files: reads everything, trusts
// nothing and changes nothing. Reports one line per problem: a header record count
// that does not match the file size, field values that are not valid for their type,
// memo pointers past the memo file or overlapping another record's memo, and index
// entries missing, extra, out of order or pointing past the table (after the index's
// structure and key expression were found sound).
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zemlak {

// Lines of one kind beyond this many are summed up in one line.
constexpr uint32_t kCheckLinesPerKind = 20;

// Checks `table` ("DBF" added when it has no extension) and the index files
// `indexes` (found as DbIndexFileName finds them; one missing is a problem); calls
// `report` once per problem line. Returns the number of problems.
// Opens the table shared and read-only in spirit: nothing is written. A header the
// table engine refuses raises its runtime error as opening does.
uint32_t DbCheckFiles(std::string_view table, std::span<const std::string> indexes,
                      const std::function<void(std::string_view line)>& report);

}  // namespace zemlak
