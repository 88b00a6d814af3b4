// CHECK: the header against the file, every record's flag and values, the memo file
// against the records' pointers, and every index entry against the key its record
// has now.
#include "runtime/table/table_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/core/progress.h"
#include "runtime/core/start.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/navigation.h"
#include "runtime/platform/platform.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/ndx_sorter.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_names.h"
#include "runtime/table/work_area.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using table_internal::Reporter;
using table_internal::TableFacts;

// One index under check: its entries as the file holds them, in record order (equal
// records in tree order) in a scratch file read front to back, and the key function.
// Memory stays the same whatever the index's size: the entries are sorted in the
// cache's lent blocks and through files.
class IndexCheck {
 public:
  // `name` as the caller gave it, `path` the file it names.
  IndexCheck(std::string name, std::string path) : name_(std::move(name)), path_(std::move(path)) {}
  ~IndexCheck() { FileClose(handle_); }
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
    if (!sorter) sorter.emplace(8, static_cast<uint16_t>(key.size()), false, platform::TempDirectory(), true);
    sorter->Add(BigEndian(rec, seq++), key, rec);
  });
  if (!scan_.fault.empty()) return;
  handle_ = ndx_internal::CreateScratch(platform::TempDirectory());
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
  ByteSorter sorter(static_cast<uint16_t>(key_len + 1), key_len, false, platform::TempDirectory(),
                    true);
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

// Whether the engine opens the table as the layout found it, so that the indexes can
// be checked against its records.
bool EngineOpens(const TableFacts& facts) {
  const DbfLayout& l = facts.layout;
  if (l.version != dbf::kVersionPlain && l.version != dbf::kVersionMemo) return false;
  if (l.version == dbf::kVersionMemo && facts.memo.name.empty() &&
      PathFindAnyCase(PathWithExtension(facts.path, "DBT")).empty()) {
    return false;
  }
  return l.terminator && l.start == l.stored_header_len && l.rec_len == l.stored_rec_len &&
         l.stored_header_len >= dbf::kMinHeaderLen &&
         static_cast<int32_t>(l.fields.size()) == l.header_fields && l.rec_len <= RtBlockSize();
}

// Puts record `rec` into the area's buffer, as a read of it would.
void Present(WorkArea& area, uint32_t rec, std::span<const uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), area.rec_buf.begin());
  area.rec_no = rec;
  area.buf_rec_no = rec;
}

}  // namespace

CheckReport DbCheckFiles(std::string_view table, std::span<const std::string> indexes) {
  CheckReport report;
  Reporter out(report);
  std::string path = PathWithDefaultExtension(table, "DBF");
  if (std::string found = PathFindAnyCase(path); !found.empty()) path = std::move(found);
  TableFacts facts = table_internal::CheckHeader(path, out);
  report.table = path;
  report.memo = facts.memo.name;
  struct Closer {
    int handle;
    ~Closer() { FileClose(handle); }
  } closer{facts.handle};
  if (!facts.layout.readable) {
    out.Note(CheckKind::kRecords, MsgText("not checked: no field descriptors were found"));
    return report;
  }
  WorkArea* area = nullptr;
  std::list<IndexCheck> checks;
  if (!indexes.empty()) {
    if (!EngineOpens(facts)) {
      out.Note(CheckKind::kIndexes, MsgText("not checked: the table's header needs a repair first"));
    } else {
      // The engine's open may deny all others: the records are read through its handle.
      FileClose(facts.handle);
      closer.handle = -1;
      DbOpen(path);
      area = DbCurrent();
      facts.handle = area->cache.handle;
      for (const std::string& name : indexes) {
        const std::string index_path = DbIndexFileName(name);
        if (index_path.empty()) {
          out.Line(MsgId("index file"), name + ": " + MsgText("not found"));
          continue;
        }
        checks.emplace_back(name, index_path);
        if (!checks.back().Load(*area, out)) checks.pop_back();
      }
      area->bof = area->eof = false;
    }
  }
  table_internal::MemoCheck memo(facts, out);
  table_internal::RecordCheck records(facts.layout, memo, out);
  table_internal::RecordReader reader(facts.handle, facts.layout);
  const uint32_t len = facts.layout.rec_len;
  RtJob job(JobKind::kCheck, facts.layout.records);
  for (std::span<const uint8_t> piece = reader.NextPiece(); !piece.empty(); piece = reader.NextPiece()) {
    job.StepNow(reader.first());
    records.Piece(reader.first(), piece);
    if (checks.empty()) continue;
    for (uint32_t rec = reader.first(); rec < reader.first() + piece.size() / len; ++rec) {
      if (rec > area->RecCount()) break;
      Present(*area, rec, piece.subspan(size_t{rec - reader.first()} * len, len));
      for (IndexCheck& check : checks) check.CheckEntries(rec, out);
    }
  }
  memo.Finish();
  if (area != nullptr) DbClose();
  return report;
}

}  // namespace zemlak
