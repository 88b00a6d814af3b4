#pragma once
// Index files that users keep beside their tables: their stored key expression
// becomes the key function, checked against the header; a walk of the whole tree
// finds which order the keys follow (the runtime's collation, or plain byte value,
// as some other programs write them) and refuses a damaged index before the engine
// trusts it, and cheap checks against the table find an index that another program
// (or an edit without it) left behind the table. Also INDEX ON for a new file, and
// the search for the index files beside a table. Reports problems as one-line texts;
// a refused index is left as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/table/ndx.h"
#include "runtime/table/ndx_layout.h"
#include "runtime/table/work_area.h"

namespace zemlak {

// What a walk of an index file's tree found.
struct NdxScan {
  NdxHeader header;        // also with a damaged root; key_len 0 when unreadable
  std::string fault;       // the first damage found (empty when none)
  bool collation = true;   // every key in order by the runtime's collation
  bool bytes = true;       // every key in order by byte value
  bool numbers = true;     // numeric keys ascending
  uint32_t entries = 0;    // leaf entries seen
  uint32_t past_table = 0; // leaf entries naming no record of the table
};
// Walks index file `path` from its root: pages inside the file and below next free,
// key counts a page can hold, no page twice on a path, at most 15 levels, every leaf
// at one depth, separators within their children's keys, record numbers 1..rec_count
// (a count of those beyond is kept apart, not a fault). `visit` (may be empty) gets
// every leaf entry in tree order. Never raises: an unreadable file is a fault.
NdxScan NdxScanFile(std::string_view path, uint32_t rec_count,
                    const std::function<void(std::string_view key, uint32_t rec)>& visit = {});

// The order an index follows: the collation where both fit, else byte order; none
// (false) when the keys follow neither or the file is damaged.
bool NdxOrderOf(const NdxScan& scan, IndexOrder& order);

class KeyExpr;
// Why keys of `expr` do not fit the header's key type and length; "" when they do.
std::string NdxKeyMismatch(const NdxHeader& header, const KeyExpr& expr);

// What DbPrepareIndex found out about an index file.
enum class IndexVerdict : uint8_t {
  kUsable,    // sound and matching the table as far as the open checks: DbSetIndex it
  kMissing,   // there is no such file, in any letter case
  kUnusable,  // unreadable, damaged, a key the table cannot give, or not writable
  kStale,     // sound, but its entries do not match the table's records: rebuild it
};
struct IndexPreparation {
  IndexVerdict verdict = IndexVerdict::kUsable;
  std::string path;     // the file as found; the name with "NDX" added when missing
  std::string problem;  // why it is not usable, one English line; "" when usable
};

// Prepares index file `name` ("NDX" added when it has no extension, found in any
// letter case) for `area`: compiles its key expression against the table, checks key
// type and length against the header, scans the tree for damage and its key order,
// and checks what is cheap to check against the table: the number of entries, entries
// past the table, and the keys of an even sample of the entries (every entry of a
// small index). Registers the key function under the path found when the verdict is
// kUsable or kStale (DbSetIndex can then open it); the file is never touched. A
// writable table needs a writable index (a read-only one is kUnusable).
IndexPreparation DbPrepareIndex(WorkArea& area, std::string_view name);

// The index files in the directory of `area`'s table (extension NDX in any letter
// case) whose key expression names fields of that table and nothing else, with the
// key type and length its header holds, leaving out the area's open indexes that are
// kept up to date (not set aside): files that may index this table and are not kept
// up to date with it.
std::vector<std::string> DbIndexFilesBeside(WorkArea& area);

// INDEX ON: creates index file `path` ("NDX" added when it has no extension; it must
// not exist yet) for the current table keyed on `expression`, fills it from every
// record and opens it as the only, controlling index. The file is built under a
// temporary name beside it, with the table's permission bits, and put in place only
// when complete. Returns "" or why it was not made (then no file is left). A cancel of
// the build (RtCancelled passes through) leaves no file and no index open.
std::string DbIndexOn(std::string_view path, std::string_view expression, bool unique);

// REINDEX of one closed index file `name` (found as DbPrepareIndex finds it) of the
// current table from its stored expression, also when its pages are damaged: the
// index is built into a new file beside it, which replaces it only when complete. The
// keys keep the order the old file follows (the collation when it follows none or
// cannot be read). The table is left without indexes. Returns "" or why it was not
// done (then the file is unchanged). A cancel (RtCancelled passes through) leaves the
// file unchanged and the table without indexes.
std::string DbRebuildIndexFile(std::string_view name);

}  // namespace zemlak
