// CHECK: the table's header against its size, every field value, the memo pointers,
// and every index entry against the key its record has now.
#include "runtime/table/table_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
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

// One index under check: its entries as the file holds them, and the key function.
struct IndexCheck {
  std::string name;  // as the caller gave it
  std::string path;  // the file it names
  NdxScan scan;
  std::shared_ptr<const KeyExpr> expr;
  std::string keys;                // the entries' keys, key_len bytes each, in tree order
  std::vector<uint32_t> recs;      // the entries' records, in tree order
  std::vector<uint32_t> by_record; // entry numbers sorted by record
  size_t next = 0;                 // into by_record
  std::unordered_set<std::string> unique_keys;
  std::string key;                 // the current record's key, as the file would hold it
};

// The current record's key into index.key (no allocation once it has grown).
const std::string& StoredKey(IndexCheck& index) {
  const KeyResult r = index.expr->Evaluate();
  std::string& key = index.key;
  if (!index.scan.header.numeric) {
    key.assign(r.text.substr(0, index.scan.header.key_len));
    key.resize(index.scan.header.key_len, ' ');
    return key;
  }
  const double value = index.expr->Type() == 'D' ? DateTextToDays(r.text) : r.number;
  key.assign(sizeof value, '\0');
  std::memcpy(key.data(), &value, sizeof value);
  return key;
}

// Reads the index file and decides whether its entries can be compared with the
// records; reports why not otherwise.
bool LoadIndex(IndexCheck& index, WorkArea& area, Reporter& out) {
  const uint32_t count = area.RecCount();
  index.scan = NdxScanFile(index.path, count, [&](std::string_view key, uint32_t rec) {
    index.keys.append(key);
    index.recs.push_back(rec);
  });
  if (!index.scan.fault.empty()) {
    out.Line(MsgId("index damaged"), index.name + ": " + MsgText("damaged: %s", {index.scan.fault}));
    return false;
  }
  IndexOrder order = IndexOrder::kCollation;
  if (!NdxOrderOf(index.scan, order)) {
    out.Line(MsgId("index order"), index.name + ": " + MsgText("keys out of order"));
  }
  std::string error;
  index.expr = KeyExpr::Compile(index.scan.header.expression, area, error);
  if (index.expr == nullptr) {
    out.Line(MsgId("index expression"),
             index.name + ": " +
                 MsgText("key expression \"%s\": %s", {index.scan.header.expression, error}));
    return false;
  }
  const std::string mismatch = NdxKeyMismatch(index.scan.header, *index.expr);
  if (!mismatch.empty()) {
    out.Line(MsgId("index expression"), index.name + ": " + mismatch);
    return false;
  }
  const uint16_t key_len = index.scan.header.key_len;
  for (size_t i = 0; i < index.recs.size(); ++i) {
    const uint32_t rec = index.recs[i];
    if (rec == 0 || rec > count) {
      out.Line(MsgId("index past the table"),
               index.name + ": " + MsgText("entry %s points to record %s past the table",
                                           {std::to_string(i + 1), std::to_string(rec)}));
    }
    if (index.scan.header.unique) index.unique_keys.insert(index.keys.substr(i * key_len, key_len));
  }
  index.by_record.resize(index.recs.size());
  for (uint32_t i = 0; i < index.by_record.size(); ++i) index.by_record[i] = i;
  std::stable_sort(index.by_record.begin(), index.by_record.end(),
                   [&](uint32_t a, uint32_t b) { return index.recs[a] < index.recs[b]; });
  while (index.next < index.by_record.size() && index.recs[index.by_record[index.next]] == 0) {
    ++index.next;
  }
  return true;
}

// Compares the entries of record `rec` with the key the record has now.
void CheckEntries(IndexCheck& index, uint32_t rec, Reporter& out) {
  const uint16_t key_len = index.scan.header.key_len;
  const std::string& key = StoredKey(index);
  bool found = false;
  while (index.next < index.by_record.size() && index.recs[index.by_record[index.next]] == rec) {
    const std::string_view stored =
        std::string_view(index.keys).substr(size_t{index.by_record[index.next]} * key_len, key_len);
    if (stored == key && !found) {
      found = true;
    } else {
      out.Line(MsgId("index extra"),
               index.name + ": " +
                   (stored == key
                        ? MsgText("extra entry for record %s (twice)", {std::to_string(rec)})
                        : MsgText("extra entry for record %s (a key the record does not have)",
                                  {std::to_string(rec)})));
    }
    ++index.next;
  }
  if (!found && !(index.scan.header.unique && index.unique_keys.contains(key))) {
    out.Line(MsgId("index missing"),
             index.name + ": " + MsgText("record %s has no entry", {std::to_string(rec)}));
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
  std::vector<IndexCheck> checks;
  for (const std::string& name : indexes) {
    IndexCheck check;
    check.name = name;
    check.path = DbIndexFileName(name);
    if (check.path.empty()) {
      out.Line(MsgId("index file"), name + ": " + MsgText("not found"));
    } else if (LoadIndex(check, area, out)) {
      checks.push_back(std::move(check));
    }
  }
  {
    RecordCheck records(area, out);
    const uint32_t count = area.RecCount();
    area.bof = area.eof = false;
    for (uint32_t rec = 1; rec <= count; ++rec) {
      area.rec_no = rec;
      DbReadRecord(area);
      records.Record(rec);
      for (IndexCheck& check : checks) CheckEntries(check, rec, out);
    }
    records.FinishMemos();
  }
  DbClose();
  out.Finish();
  return out.total();
}

}  // namespace zemlak
