// COPY TO of an arbitrary table (and memo file) in every form: a table with all
// fields, a table with a field list in reverse order, SDF text, text delimited by
// blanks, by '"' and by '\''. Every output stays bounded by the input; the table form
// reopens and holds the records copied. Input: the table, then after the part mark
// its memo file.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "runtime/table/copy_to.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  fuzz::RunInput([&] {
    fuzz::OpenTable(parts[0], parts[1]);
    const uint64_t records = DbRecCount();
    const uint64_t fields = static_cast<uint64_t>(DbFieldCount());
    const uint64_t line = DbCurrent()->RecLen() + 3 * fields + 3;
    const uint64_t memo_bound = 512 + records * fields * (parts[1].size() + 1024);
    std::vector<std::string> names;
    for (int32_t n = DbFieldCount(); n >= 1; --n) names.push_back(DbFieldName(n));
    const std::vector<std::string_view> list(names.begin(), names.end());

    const int32_t all = DbCopyTo("ALLE", 0, {}, kCopyTable);
    fuzz::Check(static_cast<uint64_t>(all) == records, "the table form copies every record");
    fuzz::Check(fuzz::FileSize("ALLE.DBT") <= memo_bound, "the memo copy stays bounded");
    DbCopyTo("LISTE", 0, {}, kCopyTable, list);
    fuzz::Check(fuzz::FileSize("LISTE.DBT") <= memo_bound, "the listed memo copy stays bounded");
    const struct {
      const char* name;
      uint8_t mode;
    } texts[] = {{"SDF", kCopySdf}, {"BLANK", kCopyBlank}, {"QUOTE", '"'}, {"APOS", '\''}};
    for (const auto& text : texts) {
      DbGoTo(kDbTop);
      DbCopyTo(text.name, 0, {}, text.mode);
      fuzz::Check(fuzz::FileSize(std::string(text.name) + ".TXT") <= records * line + 1,
                  "a text copy stays bounded");
    }
    DbOpen("ALLE");
    fuzz::Check(DbRecCount() == records, "the copy reopens with every record");
    fuzz::ReadEveryRecord();
    DbClose();
  });
  return 0;
}
