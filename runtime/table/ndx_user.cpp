// Users' index files: the walk that finds damage and key order, the key function
// made from the stored expression, and INDEX ON.
#include "runtime/table/ndx_user.h"

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/message.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/ndx_internal.h"
#include "runtime/table/table_names.h"
#include "runtime/table/table_scope.h"
#include "runtime/values/collate.h"
#include "runtime/values/date.h"

namespace zemlak {
namespace {

using Page = std::array<uint8_t, ndx::kPageSize>;

std::string DamageText(NdxDamage damage) {
  switch (damage) {
    case NdxDamage::kShort: return MsgText("the file ends inside its header");
    case NdxDamage::kKeyLength: return MsgText("the header's key length is impossible");
    case NdxDamage::kEntrySize: return MsgText("the header's entry size is impossible");
    case NdxDamage::kMaxKeys: return MsgText("the header's keys per page are impossible");
    case NdxDamage::kRoot: return MsgText("the root page lies outside the file");
    case NdxDamage::kKeyCount: return MsgText("a page holds more keys than it can");
    case NdxDamage::kChild: return MsgText("a page points to a child outside the file");
    case NdxDamage::kCycle: return MsgText("a page is its own descendant");
    case NdxDamage::kTooDeep: return MsgText("the tree is deeper than 15 levels");
    case NdxDamage::kRecord: return MsgText("an entry names a record outside the table");
    case NdxDamage::kNone: break;
  }
  return {};
}

double AsNumber(std::string_view key) {
  double value = 0;
  std::memcpy(&value, key.data(), std::min(key.size(), sizeof value));
  return value;
}

class Walker {
 public:
  Walker(int handle, NdxScan& scan, uint32_t file_pages, uint32_t rec_count,
         const std::function<void(std::string_view, uint32_t)>& visit)
      : handle_(handle), scan_(scan), limit_(std::min(file_pages, scan.header.next_free)),
        rec_count_(rec_count), visit_(visit) {}

  void Run() { Visit(scan_.header.root, 0); }

 private:
  struct Span {
    std::string first;
    std::string last;
    bool empty = true;
  };

  // Notes the first damage; the walk stops there.
  Span Fault(std::string text) {
    if (scan_.fault.empty()) scan_.fault = std::move(text);
    return {};
  }

  // Notes whether `a` <= `b` holds in each order.
  void Ordered(std::string_view a, std::string_view b) {
    if (scan_.header.numeric) {
      // A NaN key (no number field gives one) is in no order.
      if (!(AsNumber(a) <= AsNumber(b))) scan_.numbers = false;
      return;
    }
    if (scan_.collation && IndexCompareText(IndexOrder::kCollation, a, b) > 0) scan_.collation = false;
    if (scan_.bytes && std::memcmp(a.data(), b.data(), a.size()) > 0) scan_.bytes = false;
  }

  void Join(Span& into, const Span& part) {
    if (part.empty) return;
    if (into.empty) {
      into = part;
      return;
    }
    Ordered(into.last, part.first);
    into.last = part.last;
  }

  // The keys of the subtree at `page_no` (first and last), checking it on the way.
  Span Visit(uint32_t page_no, uint32_t depth) {
    Span span;
    if (!scan_.fault.empty()) return span;
    if (page_no == 0 || page_no >= limit_) return Fault(MsgText("a page points to a child outside the file"));
    if (depth >= ndx::kMaxLevels) return Fault(DamageText(NdxDamage::kTooDeep));
    for (uint32_t i = 0; i < depth; ++i) {
      if (path_[i] == page_no) return Fault(DamageText(NdxDamage::kCycle));
    }
    path_[depth] = page_no;
    Page bytes{};
    if (FileReadAt(handle_, int64_t{ndx::kPageSize} * page_no, bytes) != ndx::kPageSize) {
      return Fault(MsgText("a page is cut off at the end of the file"));
    }
    const NdxDamage damage = NdxCheckPage(bytes, scan_.header.entry_size, limit_);
    if (damage != NdxDamage::kNone) return Fault(DamageText(damage));
    const NdxPage page{bytes, scan_.header.entry_size};
    const uint32_t n = page.Count();
    if (n > scan_.header.max_keys) return Fault(DamageText(NdxDamage::kKeyCount));
    const uint16_t key_len = scan_.header.key_len;
    if (page.IsLeaf()) {
      if (leaf_depth_ < 0) leaf_depth_ = static_cast<int32_t>(depth);
      if (leaf_depth_ != static_cast<int32_t>(depth)) return Fault(MsgText("leaves lie at different depths"));
      for (uint32_t i = 0; i < n; ++i) {
        const uint32_t rec = page.Rec(i);
        if (page.Child(i) != 0) return Fault(MsgText("a leaf entry points to a child page"));
        ++scan_.entries;
        if (rec == 0 || rec > rec_count_) ++scan_.past_table;
        const std::string_view key = page.Key(i, key_len);
        if (visit_) visit_(key, rec);
        if (i > 0) Ordered(page.Key(i - 1, key_len), key);
      }
      if (n > 0) {
        span = {std::string(page.Key(0, key_len)), std::string(page.Key(n - 1, key_len)), false};
      }
      return span;
    }
    for (uint32_t i = 0; i <= n; ++i) {
      const std::string sep = i < n ? std::string(page.Key(i, key_len)) : std::string();
      const Span below = Visit(page.Child(i), depth + 1);
      if (!scan_.fault.empty()) return span;
      // A separator is not less than any key of its child, nor greater than any key
      // to its right.
      if (i < n && !below.empty) Ordered(below.last, sep);
      if (i > 0 && !below.empty) Ordered(previous_sep_[depth], below.first);
      if (i < n) previous_sep_[depth] = sep;
      Join(span, below);
    }
    return span;
  }

  int handle_;
  NdxScan& scan_;
  uint32_t limit_;
  uint32_t rec_count_;
  const std::function<void(std::string_view, uint32_t)>& visit_;
  std::array<uint32_t, ndx::kMaxLevels> path_{};
  std::array<std::string, ndx::kMaxLevels> previous_sep_{};
  int32_t leaf_depth_ = -1;
};

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1));
}

// The key function of a compiled expression, in the form the registry takes.
IndexKeyFn KeyFunction(std::shared_ptr<const KeyExpr> expr) {
  return [expr]() -> KeyValue {
    const KeyResult r = expr->Evaluate();
    switch (expr->Type()) {
      case 'N': return r.number;
      case 'D': return static_cast<double>(DateTextToDays(r.text));
      default: return std::string(r.text);
    }
  };
}

// The expression compiled for `area` and checked as a key: a text, number or date of
// a length an index can hold. Empty with `error` set otherwise.
std::shared_ptr<const KeyExpr> CompileKey(std::string_view expression, WorkArea& area,
                                          std::string& error) {
  std::shared_ptr<const KeyExpr> expr = KeyExpr::Compile(expression, area, error);
  if (expr == nullptr) return nullptr;
  if (expr->Type() == 'L') {
    error = MsgText("a logical value cannot be a key");
    return nullptr;
  }
  if (expr->Type() == 'C' && (expr->Width() == 0 || expr->Width() > ndx::kMaxKeyLen)) {
    error = MsgText("a key of %s characters (an index holds 1 to %s)",
                    {std::to_string(expr->Width()), std::to_string(ndx::kMaxKeyLen)});
    return nullptr;
  }
  return expr;
}

}  // namespace

std::string NdxKeyMismatch(const NdxHeader& header, const KeyExpr& expr) {
  const bool numeric = expr.Type() != 'C';
  if (numeric != header.numeric) {
    return numeric ? MsgText("the key expression gives a number or date, the file holds character keys")
                   : MsgText("the key expression gives a text, the file holds numeric keys");
  }
  const uint16_t width = numeric ? uint16_t{ndx::kNumericKeyLen} : expr.Width();
  const bool fits = expr.VariableWidth() ? header.key_len <= width : header.key_len == width;
  if (fits) return {};
  return MsgText("the key expression gives keys of %s characters, the file holds keys of %s",
                 {std::to_string(width), std::to_string(header.key_len)});
}

NdxScan NdxScanFile(std::string_view path, uint32_t rec_count,
                    const std::function<void(std::string_view key, uint32_t rec)>& visit) {
  NdxScan scan;
  const int handle = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
  if (handle < 0) {
    scan.fault = MsgText("the file cannot be opened");
    return scan;
  }
  Page page0{};
  const uint32_t got = FileReadAt(handle, 0, page0);
  const uint32_t file_pages = FileSeek(handle, 0, SeekOrigin::kEnd) / ndx::kPageSize;
  const NdxDamage damage = NdxDecodeHeader(std::span(page0).first(got), file_pages, scan.header);
  if (damage == NdxDamage::kRoot) {
    // The key's description is still good: a rebuild can use it.
    Page fields = page0;
    dbf::PutU32(fields, ndx::kRootOffset, 1);
    dbf::PutU32(fields, ndx::kNextFreeOffset, 2);
    NdxDecodeHeader(fields, 2, scan.header);
  }
  if (damage != NdxDamage::kNone) {
    scan.fault = DamageText(damage);
  } else {
    Walker(handle, scan, file_pages, rec_count, visit).Run();
  }
  FileClose(handle);
  return scan;
}

bool NdxOrderOf(const NdxScan& scan, IndexOrder& order) {
  if (!scan.fault.empty()) return false;
  if (scan.header.numeric) {
    order = IndexOrder::kCollation;
    return scan.numbers;
  }
  if (scan.collation) {
    order = IndexOrder::kCollation;
    return true;
  }
  order = IndexOrder::kBytes;
  return scan.bytes;
}

std::string DbPrepareIndex(WorkArea& area, std::string_view path) {
  const NdxScan scan = NdxScanFile(path, area.RecCount());
  if (!scan.fault.empty()) return MsgText("damaged: %s", {scan.fault});
  std::string error;
  const std::shared_ptr<const KeyExpr> expr = CompileKey(scan.header.expression, area, error);
  if (expr == nullptr) return MsgText("key expression \"%s\": %s", {scan.header.expression, error});
  const std::string mismatch = NdxKeyMismatch(scan.header, *expr);
  if (!mismatch.empty()) return mismatch;
  const bool numeric = expr->Type() != 'C';
  IndexOrder order = IndexOrder::kCollation;
  if (!NdxOrderOf(scan, order)) return MsgText("its keys follow neither the collation nor byte order");
  if (scan.past_table > 0) {
    return MsgCount(scan.past_table, "%s entry names a record the table does not hold",
                    "%s entries name records the table does not hold",
                    {std::to_string(scan.past_table)});
  }
  DbRegisterIndexKey(FileNameOf(path), KeyFunction(expr), numeric ? expr->Type() : 'C', order);
  return {};
}

namespace {

// Writes an empty index for `expr` through `handle` (then closed) as file `path`,
// and builds it from the records as the current table's only index.
void Build(int handle, std::string_view path, const std::shared_ptr<const KeyExpr>& expr,
           std::string_view expression, uint16_t key_len, bool unique, IndexOrder order) {
  NdxHeader header;
  const bool numeric = expr->Type() != 'C';
  header.key_len = key_len;
  header.numeric = numeric;
  header.entry_size = static_cast<uint16_t>((8 + header.key_len + 3) / 4 * 4);
  header.max_keys = static_cast<uint16_t>(ndx::Capacity(header.entry_size));
  header.unique = unique;
  header.root = 1;
  header.next_free = 2;
  header.expression = std::string(expression);
  const std::array<uint8_t, ndx::kPageSize> page0 = NdxEncodeHeader(header);
  const Page empty_leaf{};
  FileWrite(handle, page0);
  FileWrite(handle, empty_leaf);
  FileClose(handle);
  const char type = numeric ? expr->Type() : 'C';
  DbRegisterIndexKey(FileNameOf(path), KeyFunction(expr), type, order);
  const IndexSpec spec[] = {{path, {}, type}};
  DbSetIndex(spec, true);
}

}  // namespace

std::string DbIndexOn(std::string_view path, std::string_view expression, bool unique) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return MsgText("no table is open");
  std::string error;
  const std::shared_ptr<const KeyExpr> expr = CompileKey(expression, *area, error);
  if (expr == nullptr) return MsgText("key expression \"%s\": %s", {expression, error});
  if (expression.size() >= ndx::kExprSize) return MsgText("the key expression is longer than 99 characters");
  if (FileExists(path)) return MsgText("the file exists already");
  const int handle = FileOpen(path, kOpenReadWrite | kOpenCreate, ShareMode::kDenyAll, false);
  if (handle < 0) return MsgText("the file cannot be created");
  const uint16_t key_len = expr->Type() != 'C' ? uint16_t{ndx::kNumericKeyLen} : expr->Width();
  Build(handle, path, expr, expression, key_len, unique, IndexOrder::kCollation);
  return {};
}

std::string DbRebuildIndexFile(std::string_view path) {
  WorkArea* area = DbCurrent();
  if (area == nullptr) return MsgText("no table is open");
  const NdxScan scan = NdxScanFile(path, area->RecCount());
  if (scan.header.key_len == 0) return MsgText("damaged: %s", {scan.fault});
  std::string error;
  const std::shared_ptr<const KeyExpr> expr = CompileKey(scan.header.expression, *area, error);
  if (expr == nullptr) return MsgText("key expression \"%s\": %s", {scan.header.expression, error});
  const std::string mismatch = NdxKeyMismatch(scan.header, *expr);
  if (!mismatch.empty()) return mismatch;
  IndexOrder order = IndexOrder::kCollation;
  if (!NdxOrderOf(scan, order)) order = IndexOrder::kCollation;
  std::string temp;
  const int handle = ndx_internal::CreateTemp(table_internal::DirectoryOf(path), "NDX", temp);
  const int original = FileOpen(path, kOpenRead, ShareMode::kDenyNone, false);
  FileCopyMode(original, handle);
  FileClose(original);
  Build(handle, temp, expr, scan.header.expression, scan.header.key_len, scan.header.unique, order);
  DbSetIndex({});
  if (!FileRename(temp, path)) {
    FileDelete(temp);
    ndx_internal::ForgetTemp(temp);
    return MsgText("the rebuilt index cannot replace the old one");
  }
  ndx_internal::ForgetTemp(temp);
  return {};
}

}  // namespace zemlak
