#pragma once
// Helpers shared by the units of the table engine; not part of its interface.
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/work_area.h"

namespace zemlak::table_internal {

// The count a scope of ALL records runs with.
constexpr int32_t kAllRecords = 0x3FFFFFFF;

// The verdict of a condition on the current record; an empty condition qualifies.
inline int Evaluate(const DbCondition& cond) { return cond ? cond() : 1; }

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

// The header bytes of a new, empty table with the structure of `area` (its header
// copied, date today, count 0), or of `fields` when not empty (in that order).
std::vector<uint8_t> NewTableHeader(WorkArea& area, const std::vector<const FieldDesc*>& fields);
// Writes the 512-byte header of an empty memo file (next free block 1) to `handle`.
void WriteEmptyMemo(int handle);

// Copies memo texts into one target memo file, which stays open; the source memo
// file is opened when a text from another one is asked for. Copied blocks are
// collected and written in larger pieces; Finish() writes what waits and the target's
// next free block. The destructor closes the source file (the caller owns the target).
class MemoCopier {
 public:
  explicit MemoCopier(int target_handle);
  ~MemoCopier();
  MemoCopier(const MemoCopier&) = delete;
  MemoCopier& operator=(const MemoCopier&) = delete;
  // The first block after `block` at which another text of the same memo file
  // starts (UINT32_MAX when none); asked only for a text longer than one block.
  using NextStart = std::function<uint32_t(uint32_t block)>;
  // Copies the text at `block` of memo file `source` (whole blocks); returns its
  // first block in the target, 0 for block 0 or a block past the end of the source.
  // A text without terminator ends at the end of the file, or before the block
  // `next_start` names, and is given a terminator: one text never takes more than
  // the source file's size.
  uint32_t Copy(std::string_view source, uint32_t block, const NextStart& next_start = {});
  void Finish();

 private:
  void Put(std::span<const uint8_t> block);
  void WriteWaiting();
  // Reads up to block.size() bytes of the source at `position` through read_;
  // returns how many the file holds there.
  size_t ReadSource(uint64_t position, std::span<uint8_t> block);

  int target_;
  uint32_t next_free_;
  std::vector<uint8_t> waiting_;  // blocks for the target from block waiting_first_ on
  uint32_t waiting_first_;
  std::string source_name_;
  int source_ = -1;
  uint64_t source_size_ = 0;
  std::vector<uint8_t> read_;  // bytes of the source from read_start_ on
  uint64_t read_start_ = 0;
};

// The blocks at which the memo texts of a table's records (all of them, marked ones
// included) start, sorted; made from the records in the cache and the record buffer.
std::vector<uint32_t> MemoStarts(WorkArea& area);

using RecordSource = std::function<void(const std::function<void()>& put)>;

// One run of COPY TO into an open output file.
struct CopyJob {
  uint8_t mode = 0;                      // kCopyTable, kCopySdf or a delimiter
  int handle = -1;                       // table form: positioned on the new table's 0x1A
  std::vector<const FieldDesc*> fields;  // empty: the whole record
  MemoCopier* memo = nullptr;            // table form with a new memo file
  bool utf8 = false;                     // text forms: lines converted to UTF-8
  // MemoStarts of each source table, made when first needed.
  std::map<const WorkArea*, std::vector<uint32_t>> memo_starts;
  // When set, the records come from here instead of the scope: it calls its argument
  // once for each record it has put into the area's record buffer (rec_no set).
  const RecordSource* source = nullptr;
};
// Copies the scope (count 0: ALL from the top; n >= 1: NEXT n) of `area`, ends the
// file with 0x1A, flushes the write buffer and, in the table form, writes the record
// count. Returns the records written; the caller closes the file.
int32_t RunCopy(WorkArea& area, int32_t count, const DbCondition& cond, CopyJob& job);
// COPY TO `name` in table form (memo texts copied) of the records `source` delivers,
// in that order. Returns the records written.
int32_t CopyFromSource(std::string_view name, const RecordSource& source);
// The memo file of `area`: the one found on open, else the table name with "DBT".
std::string MemoNameOf(const WorkArea& area);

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
// Raises kReadOnly (the table's name noted as the failing file) when `area` may only
// be read: called by every change before anything is written.
void RequireWritable(const WorkArea& area);

// Removes the temporary files of a PACK that a runtime error cut short.
void RemovePackLeftovers();

// Forgets the memo hooks and the memo printer (for DbResetForTest).
void ResetMemoForTest();

}  // namespace zemlak::table_internal
