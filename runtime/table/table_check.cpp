// CHECK: the table's header against its size, every field value, the memo pointers,
// and every index entry against the key its record has now.
#include "runtime/table/table_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/core/progress.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/key_expr.h"
#include "runtime/platform/platform.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_sorter.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/table/work_area.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

constexpr uint32_t kMemoBlock = 512;
constexpr uint8_t kMemoEnd = 0x1A;

// Counts problem lines and keeps each kind to kCheckLinesPerKind lines. Kinds are
// catalog texts (MsgId), translated in the summary lines.
class Reporter {
 public:
  explicit Reporter(const std::function<void(std::string_view)>& report) : report_(report) {}
  void Line(std::string_view kind, const std::string& line) {
    ++total_;
    if (++per_kind_[std::string(kind)] <= kCheckLinesPerKind) report_(line);
  }
  // The summary lines of the kinds that had more lines than were shown.
  void Finish() {
    for (const auto& [kind, count] : per_kind_) {
      if (count > kCheckLinesPerKind) {
        report_(MsgText("... %s more: %s",
                        {std::to_string(count - kCheckLinesPerKind), MsgText(kind)}));
      }
    }
  }
  uint32_t total() const { return total_; }

 private:
  const std::function<void(std::string_view)>& report_;
  std::map<std::string, uint32_t> per_kind_;
  uint32_t total_ = 0;
};

void CheckSize(std::string_view path, Reporter& out) {
  const int handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) return;
  std::array<uint8_t, 12> head{};
  const uint32_t got = FileReadAt(handle, 0, head);
  const uint32_t size = FileSeek(handle, 0, SeekOrigin::kEnd);
  FileClose(handle);
  if (got < head.size()) return;
  const uint32_t count = dbf::GetU32(head, 4);
  const uint32_t header_len = dbf::GetU16(head, 8);
  const uint32_t rec_len = dbf::GetU16(head, 10);
  if (rec_len == 0 || size < header_len) return;
  const uint64_t holds = (size - header_len) / rec_len;
  if (holds != count) {
    out.Line(MsgId("header"), MsgText("header: says %s records, the file holds %s",
                                      {std::to_string(count), std::to_string(holds)}));
  }
}

bool ValidNumber(std::string_view text) {
  const std::string_view t = table_internal::TrimBlanks(text);
  if (t.empty()) return true;
  size_t i = t[0] == '-' || t[0] == '+' ? 1 : 0;
  bool digit = false;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      digit = true;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

bool ValidDate(std::string_view text) {
  if (text == kEmptyDate) return true;
  if (text.find_first_not_of("0123456789") != std::string_view::npos) return false;
  const int day = DateDay(text);
  const int month = DateMonth(text);
  const int year = DateYear(text);
  // A valid date survives the round trip through its day number unchanged.
  return day > 0 && month > 0 && DaysToDate(DateToDays(day, month, year)) == text;
}

struct MemoUse {
  uint32_t first;  // block
  uint32_t end;    // one past the last block
  uint32_t rec;
  std::string field;
};

std::string Where(uint32_t rec, const FieldDesc& field) {
  return MsgText("record %s field %s", {std::to_string(rec), field.Name()});
}

// Blocks the memo text from `block` takes, up to its end mark or the file's end.
uint32_t MemoBlocks(int handle, uint32_t block, uint32_t file_blocks) {
  std::array<uint8_t, kMemoBlock> bytes{};
  for (uint32_t b = block; b < file_blocks; ++b) {
    const uint32_t got = FileReadAt(handle, int64_t{kMemoBlock} * b, bytes);
    if (std::find(bytes.begin(), bytes.begin() + got, kMemoEnd) != bytes.begin() + got) {
      return b - block + 1;
    }
  }
  return file_blocks - block;
}

class RecordCheck {
 public:
  RecordCheck(WorkArea& area, Reporter& out) : area_(area), out_(out) {
    if (area.has_memo) {
      memo_ = FileOpen(std::string(area.memo_name), kOpenRead, ShareMode::kDenyNone, false);
      if (memo_ >= 0) {
        std::array<uint8_t, 4> next{};
        FileReadAt(memo_, 0, next);
        next_free_ = dbf::GetU32(next, 0);
        file_blocks_ = (FileSeek(memo_, 0, SeekOrigin::kEnd) + kMemoBlock - 1) / kMemoBlock;
      }
    }
  }
  ~RecordCheck() { FileClose(memo_); }
  RecordCheck(const RecordCheck&) = delete;
  RecordCheck& operator=(const RecordCheck&) = delete;

  void Record(uint32_t rec) {
    const uint8_t flag = area_.rec_buf[0];
    if (flag != dbf::kLiveFlag && flag != dbf::kDeletedFlag) {
      out_.Line(MsgId("deletion flag"),
                MsgText("record %s: deletion flag is not blank or *", {std::to_string(rec)}));
    }
    for (const FieldDesc& field : area_.fields) {
      const std::string_view bytes(reinterpret_cast<const char*>(area_.rec_buf.data()) + field.offset,
                                   field.len);
      switch (field.type & ~0x20) {
        case 'N':
          if (!ValidNumber(bytes)) {
            Bad(rec, field, bytes, MsgId("number values"), MsgId("%s: \"%s\" is not a valid number"));
          }
          break;
        case 'D':
          if (!ValidDate(bytes)) {
            Bad(rec, field, bytes, MsgId("date values"), MsgId("%s: \"%s\" is not a valid date"));
          }
          break;
        case 'L':
          if (bytes.size() != 1 || std::string_view("TtFfYyNnJj? ").find(bytes[0]) == std::string_view::npos) {
            Bad(rec, field, bytes, MsgId("logical values"),
                MsgId("%s: \"%s\" is not a valid logical"));
          }
          break;
        case 'M':
          Memo(rec, field, bytes);
          break;
        default:
          break;
      }
    }
  }

  void FinishMemos() {
    std::sort(memos_.begin(), memos_.end(),
              [](const MemoUse& a, const MemoUse& b) { return a.first < b.first; });
    for (size_t i = 1; i < memos_.size(); ++i) {
      const MemoUse& a = memos_[i - 1];
      const MemoUse& b = memos_[i];
      if (b.first < a.end) {
        out_.Line(MsgId("memo overlap"),
                  MsgText("record %s field %s: memo overlaps the memo of record %s field %s",
                          {std::to_string(b.rec), b.field, std::to_string(a.rec), a.field}));
      }
    }
  }

 private:
  // A value of `kind` that is not valid: `format` says so of the place and the bytes.
  void Bad(uint32_t rec, const FieldDesc& field, std::string_view bytes, std::string_view kind,
           std::string_view format) {
    out_.Line(kind, MsgText(format, {Where(rec, field), bytes}));
  }

  void Memo(uint32_t rec, const FieldDesc& field, std::string_view bytes) {
    if (table_internal::TrimBlanks(bytes).empty()) return;
    if (!ValidNumber(bytes) || bytes.find('.') != std::string_view::npos) {
      Bad(rec, field, bytes, MsgId("memo block number values"),
          MsgId("%s: \"%s\" is not a valid memo block number"));
      return;
    }
    const uint32_t block = table_internal::MemoBlockOf(bytes);
    if (block == 0) return;
    if (memo_ < 0) {
      out_.Line(MsgId("memo file"),
                MsgText("%s: points into a memo file that is missing", {Where(rec, field)}));
      return;
    }
    if (block >= next_free_ || block >= file_blocks_) {
      out_.Line(MsgId("memo past the end"), MsgText("%s: memo block %s lies past the memo file",
                                                    {Where(rec, field), std::to_string(block)}));
      return;
    }
    memos_.push_back({block, block + MemoBlocks(memo_, block, file_blocks_), rec,
                      std::string(field.Name())});
  }

  WorkArea& area_;
  Reporter& out_;
  int memo_ = -1;
  uint32_t next_free_ = 0;
  uint32_t file_blocks_ = 0;
  std::vector<MemoUse> memos_;
};

// One index under check: its entries as the file holds them, in record order (equal
// records in tree order) in a scratch file read front to back, and the key function.
// Memory stays the same whatever the index's size: the entries are sorted in the
// cache's lent blocks and through files.
class IndexCheck {
 public:
  // `name` as the caller gave it, `path` the file it names.
  IndexCheck(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
  ~IndexCheck() {
    if (handle_ < 0) return;
    FileClose(handle_);
    FileDelete(sorted_name_);
    ndx_internal::ForgetTemp(sorted_name_);
  }
  IndexCheck(const IndexCheck&) = delete;
  IndexCheck& operator=(const IndexCheck&) = delete;

  // Reads the index file and decides whether its entries can be compared with the
  // records; reports why not otherwise.
  bool Load(WorkArea& area, Reporter& out);
  // Compares the entries of record `rec` with the key the record has now.
  void CheckEntries(uint32_t rec, Reporter& out);

 private:
  // The next entry by record: false at the end. Peek leaves it to be read again.
  bool Peek(uint32_t& rec, std::string_view& key);
  void Take() { at_ += entry_size_; }
  // The current record's key into key_ (no allocation once it has grown).
  const std::string& StoredKey();
  void SortByRecord(uint32_t rec_count);
  void ReportPastTable(uint32_t rec_count, Reporter& out);
  void FindHeldKeys(WorkArea& area);

  std::string name_;
  std::string path_;
  NdxScan scan_;
  std::shared_ptr<const KeyExpr> expr_;
  std::string sorted_name_;
  int handle_ = -1;
  uint32_t entry_size_ = 0;  // record number and key
  std::vector<uint8_t> buffer_;
  size_t at_ = 0;    // next entry in buffer_
  size_t fill_ = 0;  // bytes in buffer_
  uint64_t read_ = 0;  // bytes of the file read
  std::vector<bool> key_held_;  // unique index: record r's key is an entry's key
  std::string key_;
};

constexpr size_t kEntryBuffer = 64 * 1024;

uint32_t U32Big(const uint8_t* at) {
  return uint32_t{at[0]} << 24 | uint32_t{at[1]} << 16 | uint32_t{at[2]} << 8 | at[3];
}

std::string BigEndian(uint32_t a, uint32_t b) {
  std::string bytes(8, '\0');
  for (int k = 0; k < 4; ++k) {
    bytes[k] = static_cast<char>(a >> (24 - 8 * k));
    bytes[4 + k] = static_cast<char>(b >> (24 - 8 * k));
  }
  return bytes;
}

const std::string& IndexCheck::StoredKey() {
  const KeyResult r = expr_->Evaluate();
  std::string& key = key_;
  if (!scan_.header.numeric) {
    key.assign(r.text.substr(0, scan_.header.key_len));
    key.resize(scan_.header.key_len, ' ');
    return key;
  }
  const double value = expr_->Type() == 'D' ? DateTextToDays(r.text) : r.number;
  key.assign(sizeof value, '\0');
  std::memcpy(key.data(), &value, sizeof value);
  return key;
}

// Walks the index, sorting its entries by record number (then tree order) into the
// scratch file of (record, key) pairs.
void IndexCheck::SortByRecord(uint32_t rec_count) {
  std::optional<ByteSorter> sorter;
  uint32_t seq = 0;
  scan_ = NdxScanFile(path_, rec_count, [&](std::string_view key, uint32_t rec) {
    if (!sorter) sorter.emplace(8, static_cast<uint16_t>(key.size()), false, platform::TempDirectory());
    sorter->Add(BigEndian(rec, seq++), key, rec);
  });
  if (!scan_.fault.empty()) return;
  handle_ = ndx_internal::CreateTemp(platform::TempDirectory(), "@@@", sorted_name_);
  entry_size_ = 4u + scan_.header.key_len;
  std::vector<uint8_t> entry(entry_size_);
  if (sorter) {
    sorter->Finish([&](uint32_t rec, std::string_view key) {
      dbf::PutU32(entry, 0, rec);
      std::copy(key.begin(), key.end(), entry.begin() + 4);
      CacheBufferedWrite(handle_, entry);
    });
  }
  CacheBufferedWrite(0, {});
  buffer_.resize(kEntryBuffer / entry_size_ * entry_size_);
}

bool IndexCheck::Peek(uint32_t& rec, std::string_view& key) {
  if (at_ == fill_) {
    fill_ = FileReadAt(handle_, static_cast<int64_t>(read_), buffer_);
    fill_ -= fill_ % entry_size_;
    read_ += fill_;
    at_ = 0;
    if (fill_ == 0) return false;
  }
  rec = dbf::GetU32(std::span<const uint8_t>(buffer_), at_);
  key = {reinterpret_cast<const char*>(buffer_.data()) + at_ + 4, entry_size_ - 4};
  return true;
}

// The entries naming no record of the table, in tree order, as the walk meets them.
void IndexCheck::ReportPastTable(uint32_t rec_count, Reporter& out) {
  uint32_t i = 0;
  NdxScanFile(path_, rec_count, [&](std::string_view, uint32_t rec) {
    ++i;
    if (rec == 0 || rec > rec_count) {
      out.Line(MsgId("index past the table"),
               name_ + ": " + MsgText("entry %s points to record %s past the table",
                                      {std::to_string(i), std::to_string(rec)}));
    }
  });
}

// For a unique index: which records' keys some entry holds. Keys of the entries and
// of the records are sorted together by their bytes, an entry's before a record's.
void IndexCheck::FindHeldKeys(WorkArea& area) {
  const uint32_t count = area.RecCount();
  key_held_.assign(size_t{count} + 1, false);
  const uint16_t key_len = scan_.header.key_len;
  ByteSorter sorter(static_cast<uint16_t>(key_len + 1), key_len, false, platform::TempDirectory());
  std::string order;
  const auto add = [&](std::string_view key, char tag, uint32_t rec) {
    order.assign(key);
    order.push_back(tag);
    sorter.Add(order, key, rec);
  };
  NdxScanFile(path_, count, [&](std::string_view key, uint32_t) { add(key, 0, 0); });
  area.bof = area.eof = false;
  for (uint32_t rec = 1; rec <= count; ++rec) {
    area.rec_no = rec;
    DbReadRecord(area);
    add(StoredKey(), 1, rec);
  }
  std::string last;
  bool any = false;
  sorter.Finish([&](uint32_t rec, std::string_view key) {
    if (rec == 0) {
      last.assign(key);
      any = true;
    } else {
      key_held_[rec] = any && key == last;
    }
  });
}

bool IndexCheck::Load(WorkArea& area, Reporter& out) {
  const uint32_t count = area.RecCount();
  SortByRecord(count);
  if (!scan_.fault.empty()) {
    out.Line(MsgId("index damaged"), name_ + ": " + MsgText("damaged: %s", {scan_.fault}));
    return false;
  }
  IndexOrder order = IndexOrder::kCollation;
  if (!NdxOrderOf(scan_, order)) {
    out.Line(MsgId("index order"), name_ + ": " + MsgText("keys out of order"));
  }
  std::string error;
  expr_ = KeyExpr::Compile(scan_.header.expression, area, error);
  if (expr_ == nullptr) {
    out.Line(MsgId("index expression"),
             name_ + ": " + MsgText("key expression \"%s\": %s", {scan_.header.expression, error}));
    return false;
  }
  const std::string mismatch = NdxKeyMismatch(scan_.header, *expr_);
  if (!mismatch.empty()) {
    out.Line(MsgId("index expression"), name_ + ": " + mismatch);
    return false;
  }
  if (scan_.past_table > 0) ReportPastTable(count, out);
  if (scan_.header.unique) FindHeldKeys(area);
  // Entries for record 0 come first; they name no record and were reported.
  uint32_t rec = 0;
  std::string_view key;
  while (Peek(rec, key) && rec == 0) Take();
  return true;
}

void IndexCheck::CheckEntries(uint32_t rec, Reporter& out) {
  const std::string& key = StoredKey();
  bool found = false;
  uint32_t entry_rec = 0;
  std::string_view stored;
  while (Peek(entry_rec, stored) && entry_rec == rec) {
    if (stored == key && !found) {
      found = true;
    } else {
      out.Line(MsgId("index extra"),
               name_ + ": " +
                   (stored == key
                        ? MsgText("extra entry for record %s (twice)", {std::to_string(rec)})
                        : MsgText("extra entry for record %s (a key the record does not have)",
                                  {std::to_string(rec)})));
    }
    Take();
  }
  if (!found && !(scan_.header.unique && key_held_[rec])) {
    out.Line(MsgId("index missing"),
             name_ + ": " + MsgText("record %s has no entry", {std::to_string(rec)}));
  }
}

}  // namespace

uint32_t DbCheckFiles(std::string_view table, std::span<const std::string> indexes,
                      const std::function<void(std::string_view line)>& report) {
  Reporter out(report);
  const std::string path = PathWithDefaultExtension(table, "DBF");
  CheckSize(path, out);
  DbOpen(path);
  WorkArea& area = *DbCurrent();
  std::list<IndexCheck> checks;
  for (const std::string& name : indexes) {
    const std::string path = DbIndexFileName(name);
    if (path.empty()) {
      out.Line(MsgId("index file"), name + ": " + MsgText("not found"));
      continue;
    }
    checks.emplace_back(name, path);
    if (!checks.back().Load(area, out)) checks.pop_back();
  }
  {
    RecordCheck records(area, out);
    const uint32_t count = area.RecCount();
    RtJob job(JobKind::kCheck, count);
    area.bof = area.eof = false;
    for (uint32_t rec = 1; rec <= count; ++rec) {
      area.rec_no = rec;
      DbReadRecord(area);
      records.Record(rec);
      for (IndexCheck& check : checks) check.CheckEntries(rec, out);
      job.Step(rec);
    }
    records.FinishMemos();
  }
  DbClose();
  out.Finish();
  return out.total();
}

}  // namespace zemlak
