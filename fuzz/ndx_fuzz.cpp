// An arbitrary index file beside a small fixed table, opened as a user's index: the
// open finds the key order and refuses damage. An index that opens is walked in both
// directions, searched, changed (REPLACE of its key fields, APPEND BLANK), checked
// as --check does and rebuilt; a refused one is rebuilt from its expression, after
// which it must open. One found behind the table is opened all the same, with the
// mismatch hook rebuilding it or setting it aside as the input's first byte says, and
// searched and changed. No temporary file may stay behind. Input: the index file.
#include <algorithm>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_check.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

constexpr std::string_view kIndex = "T.NDX";

// Whether the mismatch hook rebuilds (else sets aside) the index it is asked about.
bool rebuild_when_asked = false;

IndexMismatchAnswer Answer(const IndexFile&) {
  return rebuild_when_asked ? IndexMismatchAnswer::kRebuild : IndexMismatchAnswer::kSetAside;
}

// Opens T with the index when the preparation found `wanted` (the index is accepted,
// or found behind the table); returns what it found.
IndexVerdict OpenIndexed(IndexVerdict wanted = IndexVerdict::kUsable) {
  DbOpen("T");
  const IndexVerdict verdict = DbPrepareIndex(*DbCurrent(), kIndex).verdict;
  if (verdict != wanted) return verdict;
  const IndexSpec spec{kIndex, {}, 'C'};
  DbSetIndex({&spec, 1});
  fuzz::CheckInvariants();
  return verdict;
}

void Walk() {
  const uint32_t count = DbRecCount();
  uint32_t steps = 0;
  for (DbGoTo(kDbTop); !DbEof() && steps <= count; DbSkip(1), ++steps) fuzz::CheckInvariants();
  fuzz::Check(steps <= count, "a forward walk in index order ends within the record count");
  steps = 0;
  for (DbGoTo(kDbBottom); !DbBof() && steps <= count; DbSkip(-1), ++steps) fuzz::CheckInvariants();
  fuzz::Check(steps <= count, "a backward walk in index order ends within the record count");
}

// Searches and changes the table; an index behind it is met on the way.
void Change() {
  for (std::string_view key : {"MEIER", "", "B", "ZZZZZZZZZZZZ", "  12"}) {
    DbSeek(key);
    fuzz::CheckInvariants();
  }
  DbSeek('N', KeyValue{7.0});
  for (int32_t rec = 1; rec <= static_cast<int32_t>(DbRecCount()); ++rec) {
    DbGoTo(rec);
    fuzz::CheckInvariants();
  }
  DbGoTo(2);
  DbReplace("NAME", std::string_view("AAAAA"));
  DbReplace("ORT", std::string_view("ZELL"));
  DbReplace("NR", 31.0);
  DbAppendBlank();
  DbReplace("NAME", std::string_view("NEU"));
  fuzz::CheckInvariants();
}

void Edit() {
  Change();
  Walk();
}

void CheckNoTemporaries() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    fuzz::Check(name == "T.DBF" || name == kIndex, "no temporary file stays behind");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view index(reinterpret_cast<const char*>(data), size);
  fuzz::RunInput([&] {
    fuzz::WriteFile("T.DBF", fuzz::IndexedTable());
    fuzz::WriteFile(kIndex, index);
    rebuild_when_asked = size > 0 && (data[0] & 1) != 0;
    DbSetIndexMismatchHook(Answer);
    if (OpenIndexed(IndexVerdict::kStale) == IndexVerdict::kStale) {
      Change();
      const IndexFile& opened = *DbCurrent()->indexes.front();
      fuzz::Check(!opened.set_aside || DbCurrent()->order == nullptr,
                  "an index set aside controls nothing");
      fuzz::Check(!rebuild_when_asked || !opened.set_aside, "an index rebuilt is not set aside");
      DbClose();
    } else if (OpenIndexed() == IndexVerdict::kUsable) {
      Walk();
      Edit();
      DbClose();
      const std::string indexes[] = {std::string(kIndex)};
      DbCheckFiles("T", indexes);
      if (OpenIndexed() == IndexVerdict::kUsable) {
        DbReindex();
        Walk();
        DbClose();
        fuzz::Check(DbCheckFiles("T", indexes).Problems() == 0,
                    "an index just rebuilt passes the check");
      }
    } else {
      const bool rebuilt = DbRebuildIndexFile(kIndex).empty();
      DbClose();
      if (rebuilt) {
        fuzz::Check(OpenIndexed() == IndexVerdict::kUsable, "a rebuilt index opens");
        Walk();
      }
    }
    DbCloseAll();
    CheckNoTemporaries();
  });
  return 0;
}
