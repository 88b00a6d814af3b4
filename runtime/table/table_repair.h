#pragma once
// REPAIR: writes a sound copy of a damaged table and its memo file under new names,
// and never changes the table. What the check (table_check.h) finds, the copy mends:
// the record count from the file size (whole records only), the header length and
// terminator, the record length of the fields, the end mark; memo pointers past the
// end or to blocks without a text blanked; a text several records share copied for
// each of them; a text without end mark ended before the next text starts or at the
// end of the file, and given one; the next free block set right. Values that are no
// number, date or logical of their field are kept as they are (the repair does not
// guess), unless the options blank them. Index files are not its work (the command
// line rebuilds them on the copy).
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/table/table_check.h"

namespace zemlak {

struct RepairOptions {
  bool blank_invalid = false;  // blank invalid values and deletion flags
};

struct RepairResult {
  bool written = false;  // false: the table's header holds no field descriptors to copy
  CheckReport changes;   // what the copy changed, by kind; kLoses where data was left out
  uint32_t records = 0;  // records written
  bool memo = false;     // a memo file was written
};

// Copies `table` ("DBF" added when it has no extension) to `out_table`, and its memo
// texts to `out_memo` when the table has memo fields (then `out_memo` is written even
// when the table's memo file is missing: empty). The outputs are created or cut to
// nothing, get the permission bits of the files they copy, and are on the disk when
// it returns. Raises kOpenFailed (an input or output
// cannot be opened), kReadFailed, kWriteFailed, kSeekFailed; the outputs are then
// incomplete and the caller removes them.
RepairResult DbRepairTable(std::string_view table, std::string_view out_table,
                           std::string_view out_memo, const RepairOptions& options);

}  // namespace zemlak
