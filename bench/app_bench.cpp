// The viewer's own commands on generated tables of 1,000,000 records of 150 bytes, on
// the headless screen with scripted keys, each beside the limit it is measured against
// in the same run: F10 "Finde" with the only hit in the last record against a memmem
// scan of the same file, and F4 (delete and pack, with a memo file) against cp of the
// table and its memo file followed by fsync of both.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/browse_commands.h"
#include "app/record_commands.h"
#include "bench/table_gen.h"
#include "runtime/platform/display.h"
#include "runtime/platform/key_source.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRecords = 1000000;
constexpr std::size_t kHeaderLen = 32 * 11 + 1;
constexpr std::size_t kRecordLen = 150;
constexpr std::size_t kNameOffset = 1 + 8;  // NAME behind the flag and KUNDNR
constexpr std::string_view kHit = "Zyxwvut";  // in the last record's NAME only
constexpr std::string_view kTyped = "zyxwvut";

struct Setup {
  bench::ScratchDir dir{"zemlak_app_bench"};
  std::string plain;  // the search table, without memo
  std::string memo;   // the pack source, with memo
  Setup() {
    DbInit();
    RtStart(0, 16384);
    KbdInit();
    platform::DisplayForceHeadless(false);
    ScrInit();
    plain = (dir.path() / "FIND.DBF").string();
    bench::GenerateTable(plain, {kRecords, false, 0});
    std::fstream file(plain, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(kHeaderLen + (kRecords - 1) * kRecordLen + kNameOffset));
    file.write(kHit.data(), static_cast<std::streamsize>(kHit.size()));
    memo = (dir.path() / "SOURCE.DBF").string();
    bench::GenerateTable(memo, {kRecords, true, 0});
  }
};
const Setup& Tables() {
  static const Setup setup;
  return setup;
}

std::string MemoOf(const std::string& table) { return table.substr(0, table.size() - 3) + "DBT"; }

void Press(std::string_view keys) {
  for (char c : keys) {
    const auto word = static_cast<platform::KeyWord>(static_cast<uint8_t>(c));
    platform::KeyScriptPush({platform::KeyEventKind::kKey, word});
  }
}

// F10, "Finde ...", the text in lower case, field NAME: the search from the first record;
// argument 1: the table read in code page 1252, each field brought to the screen's 437.
void BM_F10FindLastRecord(benchmark::State& state) {
  DbOpen(Tables().plain);
  if (state.range(0) == 1) DbSetCodePage(CodePage::k1252, CodePageSource::kCommandLine);
  for (auto _ : state) {
    DbGoTo(kDbTop);
    Press("f" + std::string(kTyped) + "\rNAME\r");
    PopUpBrowseMenu();
    if (DbRecNo() != kRecords) state.SkipWithError("the hit was not found");
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordLen);
  DbClose();
}

// Limit: the same file read whole and scanned for the hit, exact case, with memmem.
void BM_LimitMemmemScan(benchmark::State& state) {
  const std::string& path = Tables().plain;
  std::vector<char> buffer(fs::file_size(path));
  for (auto _ : state) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
    std::fclose(file);
    const void* hit = memmem(buffer.data(), got, kHit.data(), kHit.size());
    if (hit == nullptr) state.SkipWithError("the hit was not found");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordLen);
}

void CopyPair(const std::string& from, const std::string& to) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::copy_file(MemoOf(from), MemoOf(to), fs::copy_options::overwrite_existing);
}

// F4 and Ja on the middle record: delete, pack with the memo file, reopen.
void BM_F4DeleteAndPack(benchmark::State& state) {
  const std::string table = (Tables().dir.path() / "PACK.DBF").string();
  for (auto _ : state) {
    state.PauseTiming();
    CopyPair(Tables().memo, table);
    DbOpen(table);
    DbGoTo(static_cast<int32_t>(kRecords / 2));
    Press("j");
    state.ResumeTiming();
    DeleteRecord();
    if (DbRecCount() != kRecords - 1) state.SkipWithError("the record was not removed");
    state.PauseTiming();
    DbClose();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordLen);
}

// Limit: cp of the table and its memo file, then fsync of both copies.
void BM_LimitCopyPairSynced(benchmark::State& state) {
  const std::string out = (Tables().dir.path() / "CP.DBF").string();
  for (auto _ : state) {
    CopyPair(Tables().memo, out);
    for (const std::string& name : {out, MemoOf(out)}) {
      const int handle = FileOpen(name, kOpenReadWrite, ShareMode::kDenyNone, true);
      FileSync(handle);
      FileClose(handle);
    }
  }
  state.SetBytesProcessed(state.iterations() * kRecords * kRecordLen);
}

BENCHMARK(BM_F10FindLastRecord)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitMemmemScan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_F4DeleteAndPack)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LimitCopyPairSynced)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zemlak
