// An arbitrary memo file under a table whose records point at arbitrary blocks of it:
// every memo service on every record (first line, following lines, whole text), the
// single-text copy into another memo file, a store, and COPY TO with its memo file,
// whose size stays bounded by the input; then the check and the repair of the table. Input: block numbers (two bytes each), then
// after the part mark the memo file, then a text to store.
#include "fuzz/fuzz_support.h"
#include "runtime/core/settings.h"
#include "runtime/table/copy_to.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

constexpr size_t kMaxRecords = 64;

// Reads the memos of the first `records` records line by line (every line opens the
// memo file again: a short width on many records costs more than it finds).
void ReadEveryMemo(uint64_t memo_size, uint32_t records = UINT32_MAX) {
  for (DbGoTo(kDbTop); !DbEof() && DbRecNo() <= records; DbSkip(1)) {
    std::string line;
    int32_t offset = DbMemoLine(line, "NOTIZ");
    fuzz::Check(line.size() <= static_cast<size_t>(SetBlock().memo_width), "a line fits the width");
    for (uint64_t lines = 0; offset >= 0; ++lines) {
      fuzz::Check(lines <= memo_size && static_cast<uint64_t>(offset) <= memo_size,
                  "the lines of a memo stay inside its file");
      const int32_t next = DbMemoOutLine(line, "NOTIZ", offset);
      fuzz::Check(next < 0 || next > offset || SetBlock().memo_width == 0,
                  "every line moves on");
      if (next == offset) break;
      offset = next;
    }
    fuzz::Check(DbMemoText("NOTIZ").size() <= memo_size, "a text is no longer than its file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 3);
  const std::vector<uint32_t> blocks = fuzz::BlockNumbers(parts[0], kMaxRecords);
  fuzz::RunInput([&] {
    fuzz::WriteFile("M.DBF", fuzz::MemoTable(blocks));
    fuzz::WriteFile("M.DBT", parts[1]);
    fuzz::WriteFile("Z.DBF", fuzz::MemoTable({}));
    fuzz::WriteFile("Z.DBT", std::string(1, '\x01') + std::string(511, '\0'));
    DbMemoInit();
    DbOpen("M");
    const uint64_t memo_size = parts[1].size();
    for (const auto [width, records] : {std::pair{50, UINT32_MAX}, {1, 3u}, {0, 3u}}) {
      SetBlock().memo_width = static_cast<int16_t>(width);
      ReadEveryMemo(memo_size, records);
    }
    SetBlock().memo_width = 50;
    for (uint32_t block : blocks) DbMemoCopy("M.DBF", block, "Z.DBF");
    fuzz::Check(fuzz::FileSize("Z.DBT") <= 512 + blocks.size() * (memo_size + 1024),
                "single copies stay bounded by the source");
    DbCopyTo("KOPIE", 0, {}, kCopyTable);
    // Each block of the source once, and an end mark for each text that lacked one.
    fuzz::Check(fuzz::FileSize("KOPIE.DBT") <= 512 * ((memo_size + 511) / 512 + 1 + blocks.size()),
                "COPY TO copies each block of the source at most once");
    DbGoTo(1);
    DbMemoStore("NOTIZ", parts[2], 1);
    ReadEveryMemo(fuzz::FileSize("M.DBT"));
    DbClose();
    fuzz::CheckAndRepair("M");
  });
  return 0;
}
