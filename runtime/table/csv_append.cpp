/*
 * Adds the rows of a CSV file to the open table, or makes a new table from one. The file is read
 * twice: CheckFile counts rows, memo blocks and problems while the table is still untouched, and
 * WriteRows reads it again and writes. Both entry points return before writing when a problem was
 * counted or a dry run was asked for. The journal opens with BeginAppend ahead of the first change
 * and closes with CommitAppend after the last. An append lets WriteRows handle that journal, while
 * a create opens its own, has WriteRows fill a copy and commits afterwards.
 */
#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/core/progress.h"
#include "runtime/platform/platform.h"
#include "runtime/table/append_journal.h"
#include "runtime/table/csv_import_internal.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/pack_swap.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using csv_internal::Checked;
using csv_internal::Problems;
using csv_internal::RowBuilder;
using csv_internal::Target;

constexpr size_t kWritePiece = 64 * 1024;
constexpr uint64_t kTailLimit = 64 * 1024;  // bytes after the records an append may keep

// Bytes appended to an open file from `position` on, written in whole, aligned pieces.
class Appender {
 public:
  Appender(int handle, uint64_t position) : handle_(handle), start_(position) {}
  // Writes up to the last multiple of kWritePiece in file offsets and keeps the rest buffered.
  // With start_ at 1000 and data reaching 70000, the boundary is 65536: 64536 bytes go out and
  // 4464 stay. While the data has not passed a boundary beyond start_, nothing is written.
  void Put(std::string_view bytes) {
    buffer_.append(bytes);
    const uint64_t end = start_ + buffer_.size();
    const uint64_t boundary = end - end % kWritePiece;
    if (boundary > start_) Write(static_cast<size_t>(boundary - start_));
  }
  // Must follow the last Put, since there is no destructor that writes what is left in the buffer.
  void Flush() { Write(buffer_.size()); }
  // Counts buffered bytes too, so a memo block number worked out from it holds before the text has
  // reached the file.
  uint64_t End() const { return start_ + buffer_.size(); }

 private:
  void Write(size_t count) {
    if (count == 0) return;
    FileWriteAt(handle_, static_cast<int64_t>(start_),
                {reinterpret_cast<const uint8_t*>(buffer_.data()), count});
    buffer_.erase(0, count);
    start_ += count;
  }
  int handle_;
  // File offset of the first byte still in buffer_; Write moves both together.
  uint64_t start_;
  std::string buffer_;
};

// Holds the memo file of the append open (read-write, deny all) and closes it.
struct MemoHandle {
  // Stays -1 for a table without a memo file, and WriteRows then makes no Appender for texts.
  int handle = -1;
  ~MemoHandle() { FileClose(handle); }
};

// Appends the rows of `csv` (checked before against `target`: `checked`) to the open
// table `area`, under a journal when `journal` (the files of a new table need none).
// The indexes of the area are rebuilt beside their files and swapped in with the commit.
void WriteRows(WorkArea& area, const Target& target, std::string_view csv,
               const CsvImportOptions& options, const Checked& checked, bool journal,
               const CsvReport& report) {
  // The sizes and bytes below are read through the file handle, so changes still held in the cache
  // have to reach the file first.
  CacheFlushTable(area.cache);
  const int table = area.cache.handle;
  table_internal::AppendPlan plan;
  plan.table = area.full_name;
  plan.in_place = true;
  // The new records overwrite everything from records_end on, and the header bytes from the date
  // on change at the end, so the plan keeps the old contents of both. With a header of 65 bytes, 3
  // records of 11 and 2 new rows, records_end is 98 and the new size 98 + 22 + 1 = 121, the last
  // byte being the end mark.
  plan.table_size = FileSeek(table, 0, SeekOrigin::kEnd);
  plan.records_end = area.HeaderLen() + uint64_t{area.RecCount()} * area.RecLen();
  plan.tail.resize(static_cast<size_t>(plan.table_size - plan.records_end));
  FileReadAt(table, static_cast<int64_t>(plan.records_end),
             {reinterpret_cast<uint8_t*>(plan.tail.data()), plan.tail.size()});
  FileReadAt(table, dbf::kDateOffset, plan.head);
  plan.new_count = area.RecCount() + checked.rows;
  plan.new_table_size = plan.records_end + uint64_t{checked.rows} * area.RecLen() + 1;
  MemoHandle memo;
  uint64_t first_block = 0;
  if (area.has_memo) {
    plan.memo = area.memo_name;
    memo.handle = FileOpen(plan.memo, kOpenReadWrite, ShareMode::kDenyAll, false);
    if (memo.handle < 0) RtError(RuntimeError::kOpenFailed);
    plan.memo_size = FileSeek(memo.handle, 0, SeekOrigin::kEnd);
    FileReadAt(memo.handle, 0, plan.memo_head);
    // Rounds up to a whole block, so a last block that is partly filled is left alone: with blocks
    // of 512 bytes, a memo file of 1100 bytes gives block 3. The minimum is 1 because block 0
    // holds the file's own header.
    first_block = std::max<uint64_t>((plan.memo_size + memo::kBlockSize - 1) / memo::kBlockSize, 1);
    plan.new_memo_size = (first_block + checked.memo_blocks) * memo::kBlockSize;
  }
  std::vector<int> copies;
  for (IndexFile* index : area.indexes) {
    // The copies are named in the plan before BeginAppend, so the journal knows of them before
    // they exist. Their order is that of area.indexes, which lets copies[i] and built[i] below
    // belong to index i.
    plan.swaps.emplace_back(table_internal::AppendCopyName(index->full_name), index->full_name);
  }
  if (journal) table_internal::BeginAppend(plan);
  for (const auto& [copy, place] : plan.swaps) {
    // All copies are created before the first record is written, so a copy that cannot be made
    // raises its error while the table still has its old bytes.
    const int handle = FileCreateTemp(copy);
    if (handle < 0) {
      FileNoteFailure(copy, FileFault::kOther);
      RtError(RuntimeError::kOpenFailed);
    }
    copies.push_back(handle);
  }
  platform::WriteBehind(table);
  Appender records(table, plan.records_end);
  std::optional<Appender> texts;
  if (memo.handle >= 0) {
    platform::WriteBehind(memo.handle);
    texts.emplace(memo.handle, first_block * memo::kBlockSize);
  }
  // The second reading must find the rows the check found.
  auto changed = [&csv] {
    FileNoteFailure(csv, FileFault::kOther, MsgText("the file changed while it was read"));
    RtError(RuntimeError::kReadFailed);
  };
  Problems problems(report);
  RowBuilder rows(target, options, problems);
  bool header_seen = false;
  uint32_t written = 0;
  std::string padded;
  CsvSyntaxError error;
  const bool read = csv_internal::ReadCsvFile(csv, options, [&](uint32_t row, std::span<const std::string> f) {
    // The first row is the header. It sets up the columns and is not counted in `written`.
    if (!header_seen) {
      header_seen = true;
      return rows.Header(f, [](std::string_view) {});
    }
    // A row beyond the checked count stops the reading before it is put, so the table cannot
    // outgrow the size in the plan. With 2 checked rows, a third makes `written` 3, and the
    // comparison after the loop then fails.
    if (!rows.Row(row, f) || ++written > checked.rows) return false;
    for (const RowBuilder::Memo& m : rows.memos()) {
      // Taken before Put, this is the block where the text will start. The division leaves no
      // remainder, because the first text starts on a block boundary and each one is padded to
      // whole blocks. A text of 700 bytes plus two end marks fills 1024 bytes when blocks have
      // 512.
      const uint64_t block = texts->End() / memo::kBlockSize;
      padded = m.text;
      padded.append(2, static_cast<char>(memo::kEnd));
      padded.resize(size_t{DbMemoBlocks(m.text.size())} * memo::kBlockSize, '\0');
      texts->Put(padded);
      const std::string field =
          table_internal::MemoFieldText(static_cast<uint32_t>(block), m.field->len);
      std::copy(field.begin(), field.end(), rows.record().begin() + m.field->offset);
    }
    // Comes after the memo loop, which has just written the block numbers into this record.
    records.Put(rows.record());
    return true;
  }, error);
  if (!read || written != checked.rows || problems.count() != 0) changed();
  records.Put(std::string(1, static_cast<char>(dbf::kEndOfFile)));
  records.Flush();
  // Three bytes of date followed by the four-byte record count, written together in one call.
  std::array<uint8_t, 7> head{};
  const std::array<uint8_t, 3> today = DbfDateBytes(DateToday());
  std::copy(today.begin(), today.end(), head.begin());
  dbf::PutU32(head, 3, plan.new_count);
  // Texts and the next free block are synced before the header gets its new count, so the count
  // does not take in records whose memo texts are not yet in the file.
  if (texts) {
    texts->Flush();
    std::array<uint8_t, 4> next_free{};
    dbf::PutU32(next_free, 0, static_cast<uint32_t>(texts->End() / memo::kBlockSize));
    FileWriteAt(memo.handle, memo::kNextFreeOffset, next_free);
    FileSync(memo.handle);
  }
  FileWriteAt(table, dbf::kDateOffset, head);
  FileSync(table);
  // Set before the index builds, which work from this area and have to take in the new records.
  area.cache.rec_count = plan.new_count;
  std::vector<ndx_internal::BuiltIndex> built;
  {
    // The records are in the file by now: the indexes must follow, uncancelled.
    const RtJob indexes(JobKind::kIndex, 0, false);
    for (size_t i = 0; i < area.indexes.size(); ++i) {
      built.push_back(ndx_internal::BuildIndexInto(area, *area.indexes[i], copies[i]));
    }
  }
  // Commits only once the index copies are complete; the area takes them over after that. Without
  // `journal` the caller commits.
  if (journal) table_internal::CommitAppend();
  for (size_t i = 0; i < area.indexes.size(); ++i) {
    ndx_internal::TakeBuiltIndex(*area.indexes[i], copies[i], built[i]);
  }
}

}  // namespace

CsvImportResult DbAppendFromCsv(std::string_view csv, const CsvImportOptions& options,
                                const CsvReport& report) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  table_internal::RequireWritable(*area);
  if (DbShared(*area)) RtError(RuntimeError::kFileLockFailed);
  CsvImportResult result;
  Problems problems(report);
  const Target target = csv_internal::TargetOf(*area);
  const Checked checked = csv_internal::CheckFile(csv, target, options, problems, report);
  result.rows = checked.rows;
  result.problems = problems.count();
  const uint64_t records_end = area->HeaderLen() + uint64_t{area->RecCount()} * area->RecLen();
  const uint64_t size = FileSeek(area->cache.handle, 0, SeekOrigin::kEnd);
  // WriteRows holds these bytes in memory as plan.tail, hence the limit. If the file is shorter
  // than its header says, the unsigned difference wraps to a huge number and the append is refused
  // here as well.
  if (result.problems == 0 && size - records_end > kTailLimit) {
    report(MsgText("%s holds %s bytes after its records: look at it with --check first",
                   {target.name, std::to_string(size - records_end)}));
    result.problems = 1;
  }
  // Uses >= to leave room for the end byte: the records may end at 4294967294 at most, which makes
  // the file 4294967295 bytes, the largest 32-bit size.
  if (result.problems == 0 &&
      records_end + uint64_t{checked.rows} * area->RecLen() >= uint64_t{UINT32_MAX}) {
    report(MsgText("%s would grow past 4 GiB", {target.name}));
    result.problems = 1;
  }
  // With no rows the table keeps its bytes and its date, and `written` stays false.
  if (result.problems != 0 || options.dry_run || checked.rows == 0) return result;
  WriteRows(*area, target, csv, options, checked, true, report);
  result.written = true;
  DbGoTo(kDbTop);
  return result;
}

CsvImportResult DbCreateFromCsv(std::string_view table, std::string_view csv, CodePage page,
                                std::string_view structure_of, const CsvImportOptions& options,
                                const CsvReport& report) {
  const std::string full = PathWithDefaultExtension(table, "DBF");
  const std::string memo = DbMemoNameFor(full);
  // A create of this table that was interrupted is settled first.
  table_internal::SettleAppend(full);
  CsvImportResult result;
  Problems problems(report);
  if (!PathFindAnyCase(full).empty()) {
    problems.Add(MsgText("%s exists already", {full}));
    result.problems = problems.count();
    return result;
  }
  Target target;
  std::vector<uint8_t> header;
  // Target and header are both taken from the open table, so they must be complete before DbClose.
  if (!structure_of.empty()) {
    DbOpen(structure_of, false);
    target = csv_internal::TargetOf(*DbCurrent());
    header = table_internal::NewTableHeader(*DbCurrent(), {});
    DbClose();
  } else if (csv_internal::InferTarget(csv, page, options, problems, report, target)) {
    header = DbfEncodeHeader(target.fields, DateToday());
  }
  // Replaces the name and page that came from the structure table, so that the check works with
  // those of the new table.
  target.name = full;
  target.page = page;
  // The header is still empty when InferTarget returned false, so its version byte may be read
  // only after the first test.
  target.memo_file = !header.empty() && header[dbf::kVersionOffset] == dbf::kVersionMemo;
  if (target.memo_file && !PathFindAnyCase(memo).empty()) {
    problems.Add(MsgText("%s exists already", {memo}));
  }
  if (problems.count() != 0) {
    result.problems = problems.count();
    return result;
  }
  const Checked checked = csv_internal::CheckFile(csv, target, options, problems, report);
  result.rows = checked.rows;
  result.problems = problems.count();
  // Unlike an append, a CSV file without rows goes on from here and yields an empty table.
  if (result.problems != 0 || options.dry_run) return result;
  header[dbf::kLanguageDriverOffset] = CpLanguageDriver(page);
  // Makes the copy a complete empty table. If rows follow, WriteRows finds this byte as a tail of
  // length 1 and writes the first record over it.
  header.push_back(dbf::kEndOfFile);
  // The table is made whole beside its place under the names of copies, and the pair
  // is put in place (the memo file first) through a journal.
  table_internal::AppendPlan plan;
  plan.table = full;
  const std::string copy = table_internal::AppendCopyName(full);
  const std::string copy_memo = DbMemoNameFor(copy);
  if (target.memo_file) plan.swaps.emplace_back(copy_memo, memo);
  plan.swaps.emplace_back(copy, full);
  // Precedes the creation of the copies, so the journal already names whatever files an
  // interruption leaves behind.
  table_internal::BeginAppend(plan);
  for (const auto& [name, place] : plan.swaps) {
    const int handle = FileCreateTemp(name);
    if (handle < 0) {
      table_internal::DbNotify(DbNoticeKind::kInTheWay, name);
      RtError(RuntimeError::kOpenFailed);
    }
    if (name == copy) {
      FileWrite(handle, header);
    } else {
      table_internal::WriteEmptyMemo(handle);
    }
    FileSync(handle);
    FileClose(handle);
  }
  DbOpen(copy, true);
  DbSetCodePage(page, CodePageSource::kCommandLine);
  // Passes false because the journal begun above already covers the copy.
  if (checked.rows > 0) WriteRows(*DbCurrent(), target, csv, options, checked, false, report);
  // The copy and its memo file are closed before the commit moves them to their final names.
  DbClose();
  table_internal::CommitAppend();
  result.written = true;
  return result;
}

}  // namespace zemlak
