#pragma once
// One run of COPY TO shared by the units that write records into a new file (COPY TO,
// PACK, SORT TO), and the owner of the output files such a run opens. Not part of the
// engine's interface; an output file a runtime error left unfinished is closed
// without writing what still waits for it.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/progress.h"
#include "runtime/table/memo_copy.h"
#include "runtime/table/work_area.h"

namespace zemlak::table_internal {

using RecordSource = std::function<void(const std::function<void()>& put)>;

// One run of COPY TO into an open output file.
struct CopyJob {
  uint8_t mode = 0;                      // kCopyTable, kCopySdf or a delimiter
  int handle = -1;                       // table form: positioned on the new table's 0x1A
  std::vector<const FieldDesc*> fields;  // empty: the whole record
  MemoCopier* memo = nullptr;            // table form with a new memo file
  bool utf8 = false;                     // text forms: lines converted to UTF-8
  uint64_t position = 0;                 // the output file's position as the records begin
  // When set, the records come from here instead of the scope: it calls its argument
  // once for each record it has put into the area's record buffer (rec_no set).
  const RecordSource* source = nullptr;
  bool skip_deleted = false;  // records marked deleted are left out
  // Text forms: when set, appends the text of record `rec_no` (its bytes) to a line in
  // place of the form's fields; the line end follows, and no 0x1A ends the file.
  std::function<void(uint32_t rec_no, std::string_view record, std::string& line)> line_of;
  JobKind progress = JobKind::kCopy;  // how the run shows its progress
};
// Copies the scope (count 0: ALL from the top; n >= 1: NEXT n) of `area`, ends the
// file with 0x1A, flushes the write buffer and, in the table form, writes the record
// count. Returns the records written; the caller closes the file. A cancel
// (RtCancelled) passes through with the file unfinished, for the caller to give up.
int32_t RunCopy(WorkArea& area, int32_t count, const DbCondition& cond, CopyJob& job);
// COPY TO `name` in table form (memo texts copied) of the records `source` delivers,
// in that order. Returns the records written.
int32_t CopyFromSource(std::string_view name, const RecordSource& source);

// Closes output file `handle` (-1: none), forgetting what still waits for it in the
// write buffer: for outputs that a runtime error left unfinished.
void CloseOutput(int handle);
// Closes the output files it was given however the operation ends.
class OutputFiles {
 public:
  OutputFiles() = default;
  ~OutputFiles();
  OutputFiles(const OutputFiles&) = delete;
  OutputFiles& operator=(const OutputFiles&) = delete;
  int Add(int handle);
  // The handle is no longer closed here (it lives on as the table's).
  void Keep(int handle);

 private:
  std::vector<int> handles_;
};

}  // namespace zemlak::table_internal
