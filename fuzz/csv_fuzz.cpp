// APPEND FROM an arbitrary CSV file into a small table (or one with a memo file), and
// the CSV parser on the same bytes: fed whole and in pieces it gives the same records;
// an import with any problem leaves the table byte for byte as it was, one without
// appends exactly the rows it read. Input: the CSV bytes, then after the part mark a
// byte of flags (separator, encoding, the memo table).
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/table/csv_import.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/values/csv.h"

namespace {

using namespace zemlak;

std::string Records(std::string_view bytes, char separator, size_t piece) {
  CsvParser parser(separator, true);
  std::string out;
  const CsvRecordFn take = [&out](uint32_t row, std::span<const std::string> fields) {
    out += std::to_string(row);
    for (const std::string& f : fields) out += "|" + std::to_string(f.size()) + ":" + f;
    out += "\n";
    return true;
  };
  bool sound = true;
  for (size_t at = 0; sound && at < bytes.size(); at += piece) {
    sound = parser.Feed(bytes.substr(at, piece), take);
  }
  if (sound) sound = parser.Finish(take);
  if (!sound) out += "error " + std::to_string(parser.error().row) + parser.error().reason;
  return out;
}

std::string Contents(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  const std::string_view csv = parts[0];
  const uint8_t flags = parts[1].empty() ? 0 : static_cast<uint8_t>(parts[1][0]);
  const char separator = ",;\t"[flags % 3];
  const std::string whole = Records(csv, separator, csv.size() + 1);
  fuzz::Check(whole == Records(csv, separator, flags / 3 % 7 + 1),
              "pieces of any size give the same records");
  fuzz::RunInput([&] {
    fuzz::WriteFile("IN.csv", csv);
    if ((flags & 0x80) != 0) {
      std::string memo(512, '\0');
      memo[0] = 1;
      fuzz::OpenTable(fuzz::MemoTable({0, 0}), memo);
    } else {
      fuzz::OpenTable(fuzz::IndexedTable(), "");
    }
    DbClose();
    DbOpen("T", true);
    const std::string table = Contents("T.DBF");
    const std::string memo = Contents("T.DBT");
    const uint32_t records = DbRecCount();
    CsvImportOptions options;
    options.separator = separator;
    options.encoding = (flags & 0x40) != 0 ? CodePage::k1252 : CodePage::kUtf8;
    const CsvImportResult result = DbAppendFromCsv("IN.csv", options, [](std::string_view) {});
    fuzz::CheckInvariants();
    if (!result.written) {
      fuzz::Check(table == Contents("T.DBF") && memo == Contents("T.DBT"),
                  "a refused import changes no byte");
    } else {
      fuzz::Check(result.problems == 0 && DbRecCount() == records + result.rows,
                  "an import appends exactly the rows it read");
    }
    fuzz::ReadEveryRecord();
    DbClose();
    DbOpen("T");
    fuzz::Check(DbRecCount() == records + (result.written ? result.rows : 0),
                "the table reopens with every record");
    fuzz::ReadEveryRecord();
    DbClose();
  });
  return 0;
}
