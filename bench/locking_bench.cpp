// The cost of shared access: SKIP through a table of 100,000 records in exclusive use
// and shared on a network (each step takes and gives back the access lock and reads
// the change counter), with DELETED() of every record as the work per step.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/table_gen.h"
#include "runtime/platform/platform.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

constexpr uint32_t kRecords = 100000;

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

void SkipThrough(benchmark::State& state, bool shared) {
  const std::string& table = Table();
  platform::SetNetwork(shared ? platform::NetworkMode::kAll : platform::NetworkMode::kNone);
  DbNetDetect();
  SetBlock().exclusive = !shared;
  DbOpen(table);
  if (DbCurrent()->cache.shared != shared) state.SkipWithError("sharing not as asked");
  for (auto _ : state) {
    uint32_t live = 0;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) live += DbDeleted() ? 0 : 1;
    benchmark::DoNotOptimize(live);
  }
  state.SetItemsProcessed(state.iterations() * kRecords);
  DbClose();
  SetBlock().exclusive = true;
  platform::SetNetwork(platform::NetworkMode::kNone);
  DbNetDetect();
}

void BM_SkipExclusive(benchmark::State& state) { SkipThrough(state, false); }
void BM_SkipShared(benchmark::State& state) { SkipThrough(state, true); }

BENCHMARK(BM_SkipExclusive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkipShared)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemlak
