// CHECK: the header against the file, every record's flag and values, the memo file
// against the records' pointers, and every index entry against the key its record
// has now.
#include "runtime/table/table_check.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <vector>

#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/core/path.h"
#include "runtime/core/start.h"
#include "runtime/table/check_internal.h"
#include "runtime/table/dbf_header.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/navigation.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_names.h"
#include "runtime/table/work_area.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using table_internal::Reporter;
using table_internal::TableFacts;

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
  std::vector<IndexCheck> checks;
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
        IndexCheck check;
        check.name = name;
        check.path = DbIndexFileName(name);
        if (check.path.empty()) {
          out.Line(MsgId("index file"), name + ": " + MsgText("not found"));
        } else if (LoadIndex(check, *area, out)) {
          checks.push_back(std::move(check));
        }
      }
      area->bof = area->eof = false;
    }
  }
  table_internal::MemoCheck memo(facts, out);
  table_internal::RecordCheck records(facts.layout, memo, out);
  table_internal::RecordReader reader(facts.handle, facts.layout);
  const uint32_t len = facts.layout.rec_len;
  for (std::span<const uint8_t> piece = reader.NextPiece(); !piece.empty(); piece = reader.NextPiece()) {
    records.Piece(reader.first(), piece);
    if (checks.empty()) continue;
    for (uint32_t rec = reader.first(); rec < reader.first() + piece.size() / len; ++rec) {
      if (rec > area->RecCount()) break;
      Present(*area, rec, piece.subspan(size_t{rec - reader.first()} * len, len));
      for (IndexCheck& check : checks) CheckEntries(check, rec, out);
    }
  }
  memo.Finish();
  if (area != nullptr) DbClose();
  return report;
}

}  // namespace zemlak
