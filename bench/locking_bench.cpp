// The cost of shared access against exclusive use, on a table of 100,000 records:
// - SKIP through the table with DELETED() of every record as the work per step, one
//   access lock per SKIP (each step takes and gives back the lock and reads the change
//   counter), and one access lock per screen of 21 records, as the viewer's grid reads
//   its rows;
// - a cell edit as the viewer makes one: the record locked for the edit, the field
//   replaced, the change committed, the lock given back.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/table_gen.h"
#include "runtime/platform/platform.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

constexpr uint32_t kRecords = 100000;
// The grid's data rows on a screen of 25 rows.
constexpr int kScreenRows = 21;

// The generated table, made once per run, with the runtime started.
const std::string& Table() {
  static const bench::ScratchDir dir{"zemlak_locking_bench"};
  static const std::string path = [] {
    DbInit();
    RtStart(0, 16384);
    const std::string name = (dir.path() / "T.DBF").string();
    bench::GenerateTable(name, {kRecords, false, 0});
    return name;
  }();
  return path;
}

// The table open, shared on a network or in exclusive use, while the object lives.
class OpenTable {
 public:
  OpenTable(benchmark::State& state, bool shared) {
    const std::string& table = Table();
    platform::SetNetwork(shared ? platform::NetworkMode::kAll : platform::NetworkMode::kNone);
    DbNetDetect();
    SetBlock().exclusive = !shared;
    DbOpen(table);
    if (DbCurrent()->cache.shared != shared) state.SkipWithError("sharing not as asked");
  }
  ~OpenTable() {
    DbClose();
    SetBlock().exclusive = true;
    platform::SetNetwork(platform::NetworkMode::kNone);
    DbNetDetect();
  }
  OpenTable(const OpenTable&) = delete;
  OpenTable& operator=(const OpenTable&) = delete;
};

void SkipThrough(benchmark::State& state, bool shared) {
  const OpenTable open(state, shared);
  for (auto _ : state) {
    uint32_t live = 0;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) live += DbDeleted() ? 0 : 1;
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void SkipByScreens(benchmark::State& state, bool shared) {
  const OpenTable open(state, shared);
  WorkArea& area = *DbCurrent();
  for (auto _ : state) {
    uint32_t live = 0;
    DbGoTo(kDbTop);
    while (!DbEof()) {
      const DbAccessGuard screen(area);
      for (int row = 0; row < kScreenRows && !DbEof(); ++row, DbSkip(1)) {
        live += DbDeleted() ? 0 : 1;
      }
    }
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void CellEdit(benchmark::State& state, bool shared) {
  const OpenTable open(state, shared);
  WorkArea& area = *DbCurrent();
  int32_t rec_no = 0;
  double amount = 0;
  for (auto _ : state) {
    rec_no = rec_no % 1000 + 1;
    DbGoTo(rec_no);
    if (!DbLockForEdit(area)) state.SkipWithError("record refused");
    DbReplace("ORT", std::string_view(++amount > 1e6 ? "Bonn" : "Berlin"));
    DbCommit();
    DbEndEdit(area);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SkipExclusive(benchmark::State& state) { SkipThrough(state, false); }
void BM_SkipShared(benchmark::State& state) { SkipThrough(state, true); }
void BM_SkipByScreensExclusive(benchmark::State& state) { SkipByScreens(state, false); }
void BM_SkipByScreensShared(benchmark::State& state) { SkipByScreens(state, true); }
void BM_CellEditExclusive(benchmark::State& state) { CellEdit(state, false); }
void BM_CellEditShared(benchmark::State& state) { CellEdit(state, true); }

BENCHMARK(BM_SkipExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipByScreensExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipByScreensShared)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CellEditExclusive)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CellEditShared)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zemlak
