// The write path on an arbitrary table and memo file, driven by a script of steps:
// REPLACE into any field (text, number, logical), memo store, APPEND BLANK, DELETE,
// PACK, moves, and closing and reopening; at the end the table reopens and is walked.
// The invariants of the work area hold after every step, and PACK keeps exactly the
// unmarked records. Input: the table, its memo file and the script, separated by the
// part mark.
#include <string>

#include "fuzz/fuzz_support.h"
#include "runtime/core/settings.h"
#include "runtime/table/append_pack.h"
#include "runtime/table/fields.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"

namespace {

using namespace zemlak;

constexpr size_t kMaxSteps = 64;

class Script {
 public:
  explicit Script(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return bytes_.empty(); }
  uint8_t Byte() {
    if (bytes_.empty()) return 0;
    const uint8_t b = static_cast<uint8_t>(bytes_[0]);
    bytes_.remove_prefix(1);
    return b;
  }
  std::string_view Text() {
    const size_t n = std::min<size_t>(Byte() % 40, bytes_.size());
    const std::string_view text = bytes_.substr(0, n);
    bytes_.remove_prefix(n);
    return text;
  }

 private:
  std::string_view bytes_;
};

void CheckArea() {
  fuzz::Check(DbCurrent() != nullptr, "the table stays open");
  fuzz::CheckInvariants();
}

std::string FirstMemoField() {
  for (int32_t n = 1; n <= DbFieldCount(); ++n) {
    if ((DbFieldByNo(n)->type & ~0x20) == 'M') return DbFieldName(n);
  }
  return {};
}

uint32_t LiveRecords() {
  uint32_t live = 0;
  for (uint32_t r = 1; r <= DbRecCount(); ++r) {
    DbGoTo(static_cast<int32_t>(r));
    if (!DbDeleted()) ++live;
  }
  return live;
}

void Step(Script& script) {
  const int32_t fields = DbFieldCount();
  const std::string name = fields > 0 ? DbFieldName(1 + script.Byte() % fields) : "";
  switch (script.Byte() % 9) {
    case 0: if (!name.empty()) DbReplace(name, script.Text()); break;
    case 1: if (!name.empty()) DbReplace(name, static_cast<double>(int8_t(script.Byte())) * 1.25); break;
    case 2: if (!name.empty()) DbReplace(name, (script.Byte() & 1) != 0); break;
    case 3: {
      const std::string memo = FirstMemoField();
      if (!memo.empty()) DbMemoStore(memo, script.Text(), script.Byte() % 4);
      break;
    }
    case 4: DbAppendBlank(); break;
    case 5: DbDelete(1 + script.Byte() % 3); break;
    case 6: {
      const uint32_t live = LiveRecords();
      fuzz::Check(DbPack() == live, "PACK keeps exactly the unmarked records");
      fuzz::Check(LiveRecords() == live, "no marked record is left after PACK");
      break;
    }
    case 7: DbGoTo(static_cast<int32_t>(script.Byte()) - 2); break;
    default:
      DbClose();
      DbOpen("T");
      break;
  }
  CheckArea();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::SplitInput(data, size, 3);
  fuzz::RunInput([&] {
    fuzz::OpenTable(parts[0], parts[1]);
    Script script(parts[2]);
    for (size_t i = 0; i < kMaxSteps && !script.done(); ++i) Step(script);
    const uint32_t count = DbRecCount();
    DbClose();
    DbOpen("T");
    fuzz::Check(DbRecCount() == count, "the record count survives closing");
    fuzz::ReadEveryRecord();
    CheckArea();
    DbClose();
  });
  return 0;
}
