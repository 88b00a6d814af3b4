#include "runtime/table/copy_to.h"

#include <algorithm>
#include <array>
#include <optional>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/table/copy_job.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo.h"
#include "runtime/table/memo_copy.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_create.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/values/code_page.h"

namespace zemlak {
namespace {

using table_internal::CopyJob;
using table_internal::MemoBlockOf;
using table_internal::MemoCopier;
using table_internal::MemoFieldText;
using table_internal::MemoNameOf;
using table_internal::TrimBlanks;

constexpr std::string_view kLineEnd = "\r\n";

bool IsMemo(const FieldDesc& field) { return (field.type & ~0x20) == 'M'; }

std::string_view FieldBytes(const FieldDesc& field) {
  const WorkArea& area = *field.area;
  return {reinterpret_cast<const char*>(area.rec_buf.data()) + field.offset, field.len};
}

// Copies the memo of `field` (bytes at `at` in the record being written) into the
// new memo file and stores the new block number there; a field without a text stays
// blank (a 0 there is what other readers of the format refuse). A text that records
// share is copied once and shared in the copy too.
void Repoint(const FieldDesc& field, CopyJob& job, char* at) {
  const std::string_view old(at, field.len);
  const uint32_t block = job.memo->Copy(MemoNameOf(*field.area), MemoBlockOf(old));
  const std::string text =
      block == 0 ? std::string(field.len, ' ') : MemoFieldText(block, field.len);
  std::copy_n(text.begin(), std::min<size_t>(text.size(), field.len), at);
}

// Appends the delimited form of the fields of `job`, taking each field's bytes from
// `bytes_of`.
template <typename BytesOf>
void AppendDelimited(const CopyJob& job, std::string& line, BytesOf bytes_of) {
  const bool blank = job.mode == kCopyBlank;
  for (size_t i = 0; i < job.fields.size(); ++i) {
    const FieldDesc& field = *job.fields[i];
    const std::string_view text = TrimBlanks(bytes_of(field));
    if (i > 0) line.push_back(blank ? ' ' : ',');
    const bool quoted = !blank && (field.type & ~0x20) == 'C';
    if (quoted) line.push_back(static_cast<char>(job.mode));
    line.append(text);
    if (quoted) line.push_back(static_cast<char>(job.mode));
  }
}

// The line of the current record in the form of `job`; the first byte is the deletion
// flag in the table form and is left out of text lines.
void BuildLine(WorkArea& area, CopyJob& job, std::string& line) {
  const bool delimited = job.mode != kCopyTable && job.mode != kCopySdf;
  line.assign(1, ' ');
  if (job.line_of) {
    DbSyncBuffer(area);
    job.line_of(area.rec_no,
                {reinterpret_cast<const char*>(area.rec_buf.data()), area.rec_buf.size()}, line);
    return;
  }
  if (delimited) {
    AppendDelimited(job, line, [](const FieldDesc& field) {
      DbSyncBuffer(*field.area);
      return FieldBytes(field);
    });
    return;
  }
  if (job.fields.empty()) {
    DbSyncBuffer(area);
    line.assign(reinterpret_cast<const char*>(area.rec_buf.data()), area.rec_buf.size());
    if (job.memo == nullptr) return;
    for (const FieldDesc& field : area.fields) {
      if (IsMemo(field)) Repoint(field, job, line.data() + field.offset);
    }
    return;
  }
  for (const FieldDesc* field : job.fields) {
    DbSyncBuffer(*field->area);
    const size_t at = line.size();
    line.append(FieldBytes(*field));
    if (job.memo != nullptr && IsMemo(*field)) Repoint(*field, job, line.data() + at);
  }
}

// Whether the current record of `area` is marked deleted.
bool Marked(WorkArea& area) {
  DbSyncBuffer(area);
  return area.rec_buf[0] == dbf::kDeletedFlag;
}

void Write(int handle, std::string_view bytes) {
  CacheBufferedWrite(handle, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// The bulk copy's output, handed to the write buffer in pieces that each end at a
// multiple of kStretch bytes into the file, where the buffer is written out: the file
// then takes whole, aligned 64 KiB writes, which the system keeps in large pages and
// writes back in large pieces. Unaligned writes of the same bytes cost it about half
// as much again.
class StretchWriter {
 public:
  StretchWriter(int handle, uint64_t position) : handle_(handle), position_(position) {}
  void Put(std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const auto part =
          static_cast<size_t>(std::min<uint64_t>(kStretch - position_ % kStretch, bytes.size()));
      CacheBufferedWrite(handle_, bytes.first(part));
      position_ += part;
      bytes = bytes.subspan(part);
      // Handle 0 writes the buffer out; the next piece takes it again.
      if (position_ % kStretch == 0) CacheBufferedWrite(0, {});
    }
  }
  void Put(std::string_view text) {
    Put({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
  }

 private:
  static constexpr uint64_t kStretch = 64 * 1024;
  int handle_;
  uint64_t position_;
};

// Whether the records of `job` can be taken straight from the cache: records in
// record order with nothing that depends on the position (no index, filter,
// relation, condition or shared access), the table's bytes unconverted (no UTF-8),
// only the table's own fields, and for the table form all of them.
bool CopiesFromCache(WorkArea& area, const CopyJob& job, const DbCondition& cond) {
  if (job.source != nullptr || job.utf8 || cond || area.order != nullptr || area.filter_on ||
      !area.relations.empty() || DbShared(area) ||
      (job.mode == kCopyTable && !job.fields.empty())) {
    return false;
  }
  return std::all_of(job.fields.begin(), job.fields.end(),
                     [&area](const FieldDesc* field) { return field->area == &area; });
}

// Whether the table-form copy of `record` differs from its bytes: a memo field with
// anything but blanks gets its text's new block number (or blanks).
bool NeedsRepoint(const WorkArea& area, const CopyJob& job, std::string_view record) {
  if (job.memo == nullptr) return false;
  return std::any_of(area.fields.begin(), area.fields.end(), [record](const FieldDesc& field) {
    return IsMemo(field) &&
           record.substr(field.offset, field.len).find_first_not_of(' ') != std::string_view::npos;
  });
}

// Appends the output of record `rec_no` (its bytes `record`) in the form of `job` to
// `line`.
void BuildFromRecord(WorkArea& area, CopyJob& job, uint32_t rec_no, std::string_view record,
                     std::string& line) {
  if (job.line_of) {
    job.line_of(rec_no, record, line);
    line.append(kLineEnd);
    return;
  }
  if (job.mode == kCopyTable) {
    line.append(record);
    for (const FieldDesc& field : area.fields) {
      if (IsMemo(field)) Repoint(field, job, line.data() + field.offset);
    }
    return;
  }
  if (job.mode != kCopySdf) {
    AppendDelimited(job, line, [record](const FieldDesc& field) {
      return record.substr(field.offset, field.len);
    });
  } else if (job.fields.empty()) {
    line.append(record.substr(1));
  } else {
    for (const FieldDesc* field : job.fields) line.append(record.substr(field->offset, field->len));
  }
  line.append(kLineEnd);
}

// Writes up to `count` records from the current one on, as the record-by-record loop
// does: the current record always, the following ones when visible. Runs of records
// that go out unchanged (the table form) are written from the cache in one piece each.
// Leaves the area where that loop leaves it; returns the records written.
int32_t CopyFromCache(WorkArea& area, int32_t count, CopyJob& job, RtJob& progress) {
  if (area.eof || count <= 0) return 0;
  const bool deleted_hidden = SetBlock().deleted;
  const uint32_t records = area.RecCount();
  const uint32_t per_block = RtBlockSize() / area.RecLen();
  std::string line;
  StretchWriter out(job.handle, job.position);
  // Bytes of consecutive records in one cache block, not yet written.
  std::span<const uint8_t> run;
  auto write_run = [&] {
    out.Put(run);
    run = {};
  };
  int32_t written = 0;
  uint32_t last = area.rec_no;
  for (uint32_t r = area.rec_no; r <= records && written < count; ++r) {
    // A run never outlives its group: the next group may be read into its place.
    if (per_block != 0 && (r - 1) % per_block == 0) write_run();
    const std::span<const uint8_t> bytes = CacheScanRecord(area.cache, r);
    if (bytes[0] == dbf::kDeletedFlag &&
        (job.skip_deleted || (r != area.rec_no && deleted_hidden))) {
      continue;
    }
    const std::string_view record(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (job.mode == kCopyTable && !NeedsRepoint(area, job, record)) {
      if (run.empty() || run.data() + run.size() != bytes.data()) {
        write_run();
        run = bytes;
      } else {
        run = {run.data(), run.size() + bytes.size()};
      }
    } else {
      write_run();
      line.clear();
      BuildFromRecord(area, job, r, record, line);
      out.Put(line);
    }
    last = r;
    ++written;
    progress.Step(r);
  }
  write_run();
  area.rec_no = last;
  DbSyncBuffer(area);
  DbSkipForward(area);
  return written;
}

}  // namespace

namespace table_internal {

int32_t RunCopy(WorkArea& area, int32_t count, const DbCondition& cond, CopyJob& job) {
  DbSetCurrent(&area);
  if (count == 0) {
    DbGoTo(kDbTop);
    count = table_internal::kAllRecords;
  } else if (!area.eof) {
    DbGoTo(static_cast<int32_t>(area.rec_no));
  }
  const bool text_form = job.mode != kCopyTable;
  int32_t written = 0;
  std::string line;
  auto put = [&] {
    BuildLine(area, job, line);
    if (text_form) {
      line.append(kLineEnd);
      const std::string_view text = std::string_view(line).substr(1);
      Write(job.handle, job.utf8 ? CpToUtf8(area.code_page, text) : text);
    } else {
      Write(job.handle, line);
    }
    ++written;
  };
  if (job.source != nullptr) {
    area.bof = area.eof = false;
    (*job.source)(put);
    count = 0;
  }
  RtJob progress(job.progress, area.RecCount());
  if (CopiesFromCache(area, job, cond)) {
    written = CopyFromCache(area, count, job, progress);
    count = 0;
  }
  while (count-- > 0) {
    if (area.eof) break;
    const int verdict = Evaluate(cond);
    if (verdict == -1) break;
    if (verdict != 0 && !(job.skip_deleted && Marked(area))) put();
    DbSkipForward(area);
    progress.Step(area.rec_no);
  }
  const uint8_t eof = dbf::kEndOfFile;
  if (!job.utf8 && !job.line_of) CacheBufferedWrite(job.handle, std::span<const uint8_t>(&eof, 1));
  CacheBufferedWrite(0, {});
  if (!text_form) {
    std::array<uint8_t, 4> bytes{};
    dbf::PutU32(bytes, 0, static_cast<uint32_t>(written));
    FileSeek(job.handle, dbf::kRecCountOffset, SeekOrigin::kStart);
    FileWrite(job.handle, bytes);
  }
  return written;
}

}  // namespace table_internal

namespace {

int32_t CopyTo(std::string_view name, int32_t count, const DbCondition& cond, uint8_t mode,
               std::span<const std::string_view> fields, const table_internal::RecordSource* source,
               CopyEncoding encoding, CopyDeleted deleted) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) RtError(RuntimeError::kNoTable);
  table_internal::OutputFiles outputs;
  CopyJob job;
  job.mode = mode;
  job.utf8 = encoding == CopyEncoding::kUtf8 && mode != kCopyTable;
  job.source = source;
  job.skip_deleted = deleted == CopyDeleted::kSkip;
  const bool table = mode == kCopyTable;
  const bool delimited = !table && mode != kCopySdf;
  bool memo_created = false;
  const std::string out = DbCopyOutputName(name, mode);
  if (table) {
    memo_created = DbCreateFrom(name, fields) == 1;
    job.handle = outputs.Add(FileOpen(out, kOpenReadWrite, ShareMode::kDenyAll, false));
    if (job.handle < 0) RtError(RuntimeError::kOpenFailed);
    job.position = FileSeek(job.handle, -1, SeekOrigin::kEnd);
  } else {
    job.handle = outputs.Add(
        FileOpen(out, kOpenReadWrite | kOpenCreate | kOpenTruncate, ShareMode::kDenyAll, false));
    if (job.handle < 0) RtError(RuntimeError::kOpenFailed);
  }
  for (std::string_view ref : fields) {
    WorkArea* place = nullptr;
    const FieldDesc* field = DbFieldLookup(place, ref);
    if (field == nullptr) RtError(RuntimeError::kNoField);
    job.fields.push_back(field);
  }
  if (delimited && fields.empty()) {
    for (const FieldDesc& field : area->fields) job.fields.push_back(&field);
  }
  int memo_handle = -1;
  std::optional<MemoCopier> memo;
  if (memo_created) {
    memo_handle = outputs.Add(FileOpen(DbMemoNameFor(out), kOpenReadWrite, ShareMode::kDenyAll, false));
    if (memo_handle < 0) RtError(RuntimeError::kOpenFailed);
    memo.emplace(memo_handle, table_internal::MemoSharing::kKept);
    job.memo = &*memo;
  }
  const int32_t written = table_internal::RunCopy(*area, count, cond, job);
  if (memo) memo->Finish();
  return written;
}

}  // namespace

std::string DbCopyOutputName(std::string_view name, uint8_t mode) {
  return PathWithDefaultExtension(name, mode == kCopyTable ? "DBF" : "TXT");
}

int32_t DbCopyTo(std::string_view name, int32_t count, const DbCondition& cond, uint8_t mode,
                 std::span<const std::string_view> fields, CopyEncoding encoding,
                 CopyDeleted deleted) {
  return CopyTo(name, count, cond, mode, fields, nullptr, encoding, deleted);
}

namespace table_internal {

int32_t CopyFromSource(std::string_view name, const RecordSource& source) {
  return CopyTo(name, 0, {}, kCopyTable, {}, &source, CopyEncoding::kTableBytes,
                CopyDeleted::kKeep);
}

}  // namespace table_internal
}  // namespace zemlak
