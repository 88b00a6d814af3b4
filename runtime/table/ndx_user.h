#pragma once
// Index files that users keep beside their tables: their stored key expression
// becomes the key function, checked against the header; a walk of the whole tree
// finds which order the keys follow (the runtime's collation, or plain byte value,
// as some other programs write them) and refuses a damaged index before the engine
// trusts it. Also INDEX ON for a new file. Reports problems as one-line texts; a
// refused index is left as it was.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

// Prepares index file `path` for `area`: compiles its key expression against the
// table, checks key type and length against the header, scans the tree for damage
// and its key order, and registers the key function under the file's name. Returns
// "" when the index can be opened (DbSetIndex), else why not; nothing is registered
// then and the file is not touched.
std::string DbPrepareIndex(WorkArea& area, std::string_view path);

// INDEX ON: creates index file `path` (which must not exist yet) for the current
// table keyed on `expression`, fills it from every record and opens it as the only,
// controlling index. Returns "" or why it was not made (then no file is left). A cancel
// of the build (RtCancelled passes through) leaves no file and no index open.
std::string DbIndexOn(std::string_view path, std::string_view expression, bool unique);

// REINDEX of one closed index file of the current table from its stored expression,
// also when its pages are damaged: the index is built into a new file beside it,
// which replaces it only when complete. The keys keep the order the old file follows
// (the collation when it follows none or cannot be read). The table is left without
// indexes. Returns "" or why it was not done (then the file is unchanged). A cancel
// (RtCancelled passes through) leaves the file unchanged and the table without indexes.
std::string DbRebuildIndexFile(std::string_view path);

}  // namespace zemlak
