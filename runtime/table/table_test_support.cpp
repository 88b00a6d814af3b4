/*
 * Builds table and memo files in memory for tests and gives each test a fresh runtime and scratch
 * directory. TableTest::Write turns a TableSpec into bytes with BuildTable and stores them under
 * the path that Path makes. FatalCode turns a trapped fatal error into a value a test can compare,
 * and TearDown uses it too.
 */
#include "runtime/table/table_test_support.h"

#include "runtime/core/errors_testing.h"
#include "runtime/runtime_testing.h"
#include "runtime/table/table_testing.h"
#include "runtime/table/work_area.h"

namespace zemlak::testing {
namespace {

void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// Two fields give a header of 32 * 3 + 1 = 97 bytes, and a record length that starts at 1 for the
// deletion flag. The stored_count, header_len and rec_len overrides change only the numbers
// written, not the layout, so a header can be made to disagree with its file.
std::vector<uint8_t> BuildTable(const TableSpec& spec) {
  const size_t n = spec.fields.size();
  const size_t header_len = 32 * (n + 1) + 1 + spec.extra_header_bytes;
  uint32_t rec_len = 1;
  for (const FieldSpec& f : spec.fields) rec_len += f.len;
  std::vector<uint8_t> b(header_len, 0);
  b[0] = spec.version;
  b[1] = spec.date[0];
  b[2] = spec.date[1];
  b[3] = spec.date[2];
  Put32(b, 4,
        spec.stored_count < 0 ? static_cast<uint32_t>(spec.records.size())
                              : static_cast<uint32_t>(spec.stored_count));
  Put16(b, 8,
        spec.header_len < 0 ? static_cast<uint32_t>(header_len)
                            : static_cast<uint32_t>(spec.header_len));
  Put16(b, 10, spec.rec_len < 0 ? rec_len : static_cast<uint32_t>(spec.rec_len));
  for (size_t i = 0; i < n; ++i) {
    const FieldSpec& f = spec.fields[i];
    uint8_t* d = b.data() + 32 * (i + 1);
    // The name must fit in the 11 bytes before the type; the unused ones stay zero.
    std::copy(f.name.begin(), f.name.end(), d);
    d[11] = static_cast<uint8_t>(f.type);
    d[16] = f.len;
    d[17] = f.dec;
  }
  b[32 * (n + 1)] = 0x0D;
  for (const std::string& r : spec.records) {
    std::string record = r;
    // Short records are padded with blanks and long ones cut, so every record takes rec_len bytes.
    record.resize(rec_len, ' ');
    b.insert(b.end(), record.begin(), record.end());
  }
  if (spec.end_byte) b.push_back(0x1A);
  return b;
}

std::vector<uint8_t> BuildMemo(const std::vector<std::string>& texts, bool terminate) {
  std::vector<uint8_t> b(512, 0);
  for (const std::string& t : texts) {
    std::string text = t;
    if (terminate) text += "\x1A\x1A";
    // The extra block leaves at least one zero byte after each text: 511 bytes take one block, 512
    // take two.
    const size_t blocks = text.size() / 512 + 1;
    text.resize(blocks * 512, '\0');
    b.insert(b.end(), text.begin(), text.end());
  }
  // Counted before the trailing zeros are trimmed below, because a trimmed last block would no
  // longer be included in the division.
  Put32(b, 0, static_cast<uint32_t>(b.size() / 512));
  if (!terminate && !texts.empty()) {
    // The last text runs to the end of the file.
    while (!b.empty() && b.back() == 0) b.pop_back();
  }
  return b;
}

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened to unsigned first, since shifting it as an int could reach the sign
  // bit.
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

RuntimeError FatalCode(const std::function<void()>& body) {
  try {
    body();
  } catch (const RtFatalForTest& fatal) {
    return fatal.code;
  }
  return RuntimeError::kNone;
}

void TableTest::SetUp() {
  RuntimeResetForTest();
  RtTrapFatalForTest(true);
  scratch_.Enter();
}

void TableTest::TearDown() {
  // An error while closing is swallowed so that the resets still run. The trap must stay on until
  // then, and the areas must be closed before DbResetForTest forgets them.
  FatalCode([] { DbCloseAll(); });
  DbResetForTest();
  RtTrapFatalForTest(false);
}

std::string TableTest::Path(std::string_view name) const { return scratch_ / std::string(name); }

std::string TableTest::Write(std::string_view name, const TableSpec& spec) {
  const std::string path = Path(name);
  WriteBytes(path, BuildTable(spec));
  return path;
}

}  // namespace zemlak::testing
