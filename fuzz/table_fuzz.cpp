// An arbitrary table: opened, then walked forward and backward through every record
// and every field, with jumps to arbitrary record numbers; the work area's invariants
// hold after every step. Input: the table file, then (after the part mark) a memo file.
#include "fuzz/fuzz_support.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

void ReadFields() {
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    const FieldDesc* field = DbFieldByNo(n);
    fuzz::Check(field != nullptr, "every field number up to FCOUNT() has a field");
    const std::string name = DbFieldName(n);
    fuzz::Check(DbFieldGet(*field).size() == field->len, "a field reads its length");
    DbType(name);
    DbFieldNumber(name);
    DbFieldLogical(name);
  }
  DbDeleted();
  fuzz::CheckInvariants();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 2);
  fuzz::RunInput([&] {
    fuzz::OpenTable(parts[0], parts[1]);
    fuzz::CheckInvariants();
    const uint32_t count = DbRecCount();
    uint32_t steps = 0;
    for (DbGoTo(kDbTop); !DbEof() && steps <= count; DbSkip(1), ++steps) ReadFields();
    fuzz::Check(steps <= count, "a forward walk ends within the record count");
    steps = 0;
    for (DbGoTo(kDbBottom); !DbBof() && steps <= count; DbSkip(-1), ++steps) ReadFields();
    fuzz::Check(steps <= count, "a backward walk ends within the record count");
    for (int32_t to : {0, 1, -3, static_cast<int32_t>(count), static_cast<int32_t>(count) + 1,
                       INT32_MAX}) {
      DbGoTo(to);
      ReadFields();
      DbSkip(to);
      fuzz::CheckInvariants();
    }
    DbClose();
  });
  return 0;
}
