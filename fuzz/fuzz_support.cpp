/*
 * Runs each fuzz input against the table engine in a temporary directory of its own, and supplies
 * the table builders and checks that the inputs use. RunInput creates that directory on its first
 * call, empties it, resets the engine and runs the given body with fatal errors and quits turned
 * into exceptions. The file helpers build their paths from the directory it sets, so they belong
 * inside such a body. A failed check aborts the process instead of throwing, so the handling of
 * runtime errors cannot swallow it.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/start.h"
#include "runtime/core/settings_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/platform_testing.h"
#include "runtime/table/fields.h"
#include "runtime/table/locking.h"
#include "runtime/table/memo.h"
#include "runtime/table/navigation.h"
#include "runtime/table/table_check.h"
#include "runtime/table/table_repair.h"
#include "runtime/table/table_testing.h"
#include "runtime/table/work_area.h"

namespace zemlak::fuzz {
namespace {

constexpr uint64_t kBudget = 1u << 20;  // a pool of a few dozen blocks

// One instance serves the whole process: the directory outlives the single input, and only its
// contents are replaced.
struct HarnessState {
  bool ready = false;
  std::filesystem::path dir;
};
HarnessState harness;

void Prepare() {
  if (harness.ready) return;
  harness.ready = true;
  // The fuzzer's handlers (timeouts, crashes, graceful ends) stay in charge.
  platform::SaveSignalActionsForTest();
  const char* base = std::getenv("TMPDIR");
  // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string.
  std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/zemlak-fuzz-XXXXXX";
  harness.dir = mkdtemp(pattern.data());
  // Table names such as "T" or "OUT" are passed to the engine without a path; the working
  // directory makes them land beside the files WriteFile creates.
  std::filesystem::current_path(harness.dir);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(harness.dir, ignored);
  });
}

// Only the entries go, not the directory itself, which is still the working directory of the
// process.
void Empty() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(harness.dir, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// Runs `body`; true when it ran to its end.
bool Trapped(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const RtFatalForTest&) {
  } catch (const RtQuitForTest&) {
  }
  // Reached only through the two empty handlers, after a fatal error or a quit; an exception of
  // another type passes through to the caller.
  return false;
}

}  // namespace

// The result has exactly `count` parts, so callers index it unchecked: with a count of 2 and no
// mark in the input, the first part is everything and the second is empty. Marks beyond the first
// count - 1 stay inside the last part. The views point into `data` and copy nothing.
std::vector<std::string_view> SplitInput(const uint8_t* data, size_t size, size_t count) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> parts;
  while (parts.size() + 1 < count) {
    const size_t mark = rest.find(kPartMark);
    if (mark == std::string_view::npos) break;
    parts.push_back(rest.substr(0, mark));
    rest.remove_prefix(mark + kPartMark.size());
  }
  parts.push_back(rest);
  parts.resize(count);
  return parts;
}

void WriteFile(std::string_view name, std::string_view bytes) {
  std::ofstream out(harness.dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A missing file counts as 0 bytes, so an upper bound on a memo file also holds where none was
// written.
uint64_t FileSize(std::string_view name) {
  std::error_code ignored;
  const uint64_t size = std::filesystem::file_size(harness.dir / name, ignored);
  return ignored ? 0 : size;
}

void RunInput(const std::function<void()>& body) {
  Prepare();
  Empty();
  DbResetForTest();
  SetResetForTest();
  DbInit();
  RtResetForTest(kBudget);
  platform::RestoreSignalActionsForTest();
  RtTrapFatalForTest(true);
  RtTrapQuitForTest(true);
  // Taken before the body runs, so that descriptors the process already holds are not counted as
  // leaks.
  const std::vector<int> open_before = platform::OpenDescriptorsForTest();
  // Closing is trapped as well: an error raised there makes the input incomplete, and the next
  // line then tries the closing once more.
  const bool completed = Trapped(body) && Trapped([] { DbCloseAll(); });
  if (!completed) Trapped([] { DbCloseAll(); });
  int left_open = 0;
  for (int fd : platform::OpenDescriptorsForTest()) {
    if (std::find(open_before.begin(), open_before.end(), fd) != open_before.end()) continue;
    // Closed even after a fatal error, or descriptors would pile up from input to input within the
    // one process.
    platform::CloseDescriptorForTest(fd);
    ++left_open;
  }
  // A fatal error ends the process in earnest; what it leaves open is no leak.
  Check(!completed || left_open == 0, "a file stays open after the input");
  DbResetForTest();
}

void OpenTable(std::string_view table, std::string_view memo) {
  WriteFile("T.DBF", table);
  // With an empty memo no T.DBT is created.
  if (!memo.empty()) WriteFile("T.DBT", memo);
  DbMemoInit();
  DbOpen("T");
}

void CheckInvariants() {
  if (WorkArea* area = DbCurrent()) Check(DbCheckInvariants(*area).empty(), "work area invariants");
}

void ReadEveryRecord() {
  for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) {
    for (int32_t n = 1; n <= DbFieldCount(); ++n) DbFieldGet(DbFieldName(n));
  }
}

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

namespace {

// A file that cannot be opened reads as empty, so a memo file absent both before and after a
// repair compares equal.
std::string ReadFile(const std::string& name) {
  std::ifstream in(harness.dir / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `body` runs without a runtime error.
void NeverRaises(const std::function<void()>& body, const char* what) {
  // Only the fatal error is a failure here; a quit passes on to the trap in RunInput.
  try {
    body();
  } catch (const RtFatalForTest&) {
    Check(false, what);
  }
}

void CheckLimits(const CheckReport& report) {
  for (const CheckKindReport& kind : report.kinds) {
    Check(kind.lines.size() <= kCheckLinesPerKind && kind.lines.size() <= kind.count &&
              kind.losing <= kind.count && kind.notes.size() <= kCheckLinesPerKind,
          "a kind keeps its lines within the limit and its count");
  }
}

}  // namespace

// Takes the bytes of both files first, then checks once and repairs twice, keeping invalid values
// and then blanking them. Both repairs are measured against the same first report and the same
// original bytes.
void CheckAndRepair(std::string_view name) {
  const std::string table = std::string(name) + ".DBF";
  const std::string memo = std::string(name) + ".DBT";
  const std::string table_before = ReadFile(table);
  const std::string memo_before = ReadFile(memo);
  CheckReport found;
  NeverRaises([&] { found = DbCheckFiles(table, {}); }, "a check raises no error");
  CheckLimits(found);
  for (const bool blank : {false, true}) {
    RepairResult result;
    RepairOptions options;
    options.blank_invalid = blank;
    NeverRaises([&] { result = DbRepairTable(table, "OUT.DBF", "OUT.DBT", options); },
                "a repair raises no error");
    Check(ReadFile(table) == table_before && ReadFile(memo) == memo_before,
          "a check and a repair leave the table and its memo file as they were");
    if (!result.written) {
      Check(found.Worst() == CheckClass::kLoses, "a table that cannot be repaired loses data");
      continue;
    }
    CheckReport copy;
    NeverRaises([&] { copy = DbCheckFiles("OUT.DBF", {}); }, "the copy's check raises no error");
    CheckLimits(copy);
    // Without blanking, the total must equal the count of the one kind kRecords, so a problem of
    // another kind fails; with blanking the total must be 0.
    Check(copy.Problems() == (blank ? 0 : copy.Of(CheckKind::kRecords).count),
          "the copy's check finds nothing but the invalid values a repair keeps");
    // For 3 records and a memo file of 1000 bytes the bound is 512 + 3 * 1512 = 5048. The 64-bit
    // factor keeps the product from wrapping.
    Check(FileSize("OUT.DBT") <= 512 + uint64_t{result.records} * (FileSize(memo) + 512),
          "the copy's memo file holds no more than one text per record");
    const std::string header = ReadFile("OUT.DBF").substr(0, 12);
    // Low byte first: 0x2C and 0x01 give 44 + 256 = 300. The casts keep bytes above 127 from
    // turning negative.
    const uint32_t rec_len = static_cast<uint8_t>(header[10]) | static_cast<uint8_t>(header[11]) << 8;
    if (rec_len > RtBlockSize()) continue;
    NeverRaises(
        [&] {
          DbOpen("OUT");
          Check(DbRecCount() == result.records, "the copy holds the records the repair wrote");
          // By number: a damaged descriptor's name may be none a reference can name.
          for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) {
            for (int32_t n = 1; n <= DbFieldCount(); ++n) DbFieldGet(*DbFieldByNo(n));
          }
          DbClose();
        },
        "the engine opens and reads the copy");
  }
}

}  // namespace zemlak::fuzz

namespace zemlak::fuzz {

// Makes one record per entry, with the entry as the memo field's block number and 0 as a blank
// field. Two entries give 97 + 2 * 15 + 1 = 128 bytes.
std::string MemoTable(const std::vector<uint32_t>& blocks) {
  constexpr uint16_t kHeaderLen = 32 * 3 + 1;
  constexpr uint16_t kRecLen = 1 + 4 + 10;
  std::string t(kHeaderLen, '\0');
  t[0] = '\x83';
  t[1] = 126;
  t[2] = 12;
  t[3] = 23;
  const uint32_t count = static_cast<uint32_t>(blocks.size());
  for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<char>(count >> (8 * i));
  t[8] = static_cast<char>(kHeaderLen);
  t[10] = static_cast<char>(kRecLen);
  auto field = [&t](int n, std::string_view name, char type, uint8_t len) {
    t.replace(32 * n, name.size(), name);
    t[32 * n + 11] = type;
    t[32 * n + 16] = static_cast<char>(len);
  };
  field(1, "NR", 'N', 4);
  field(2, "NOTIZ", 'M', 10);
  t[32 * 3] = '\x0D';
  for (size_t i = 0; i < blocks.size(); ++i) {
    // The remainder keeps the number within four digits; a fifth would make the padding length
    // below wrap around. The largest 32-bit block number has ten digits and just fills its field.
    std::string nr = std::to_string(i % 10000);
    std::string memo = blocks[i] == 0 ? "" : std::to_string(blocks[i]);
    // Every third record carries the deletion mark, starting with the third.
    t += i % 3 == 2 ? '*' : ' ';
    t += std::string(4 - nr.size(), ' ') + nr;
    t += std::string(10 - memo.size(), ' ') + memo;
  }
  t += '\x1A';
  return t;
}

// Two bytes make one number, low byte first, so values reach 65535. The bytes 05 01 07 give 261
// alone, as an odd last byte is dropped.
std::vector<uint32_t> BlockNumbers(std::string_view bytes, size_t limit) {
  std::vector<uint32_t> blocks;
  for (size_t i = 0; i + 1 < bytes.size() && blocks.size() < limit; i += 2) {
    blocks.push_back(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
  }
  return blocks;
}

}  // namespace zemlak::fuzz

namespace zemlak::fuzz {

std::string IndexedTable() {
  struct Field {
    std::string_view name;
    char type;
    uint8_t len;
  };
  constexpr Field kFields[] = {
      {"NAME", 'C', 10}, {"ORT", 'C', 8}, {"NR", 'N', 4}, {"SEIT", 'D', 8}, {"AKTIV", 'L', 1}};
  // Each string is one whole record of kRecLen = 32 characters, deletion mark first, and must keep
  // that length. The set covers repeated names, a deleted record, a blank one, a negative number
  // and a blank date.
  constexpr std::string_view kRecords[] = {
      " MEIER     KOELN     1219990105T", " ALBERS    BONN       320010203F",
      "*ZANDER    AACHEN    4019851231T", " BECK      KOELN      720200229T",
      " MEIER     BONN       5        F", " OTTO      DUEREN    -219700101?",
      " KRAUSE    AACHEN    1820260101T", " BECK      BONN       019991231F",
      "                                ", " WOLF      KOELN     9920000101T"};
  constexpr size_t kCount = std::size(kFields);
  constexpr uint16_t kHeaderLen = 32 * (kCount + 1) + 1;
  constexpr uint16_t kRecLen = 1 + 10 + 8 + 4 + 8 + 1;
  std::string t(kHeaderLen, '\0');
  t[0] = '\x03';
  t[1] = 126;
  t[2] = 12;
  t[3] = 23;
  t[4] = static_cast<char>(std::size(kRecords));
  // The header length is 193, which fits the one byte written; two more fields would make it 257
  // and need byte 9 too.
  t[8] = static_cast<char>(kHeaderLen);
  t[10] = static_cast<char>(kRecLen);
  for (size_t n = 0; n < kCount; ++n) {
    t.replace(32 * (n + 1), kFields[n].name.size(), kFields[n].name);
    t[32 * (n + 1) + 11] = kFields[n].type;
    t[32 * (n + 1) + 16] = static_cast<char>(kFields[n].len);
  }
  t[32 * (kCount + 1)] = '\x0D';
  for (std::string_view record : kRecords) t += record;
  t += '\x1A';
  return t;
}

}  // namespace zemlak::fuzz
