// What the undo journal costs on a generated table of 1,000,000 records of 150 bytes:
// one cell edit (replace and commit) and one F4 (delete and pack, 1 % of the records
// marked) with and without the journal, and the take-back of each. The journal's
// directory lies beside the table (one file system: F4 keeps the old pair as second
// names, no copy). Each edit or pack is one change of the journal, made durable before
// the table is written, as the viewer makes it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/table_gen.h"
#include "runtime/core/undo_history.h"
#include "runtime/core/undo_journal.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRecords = 1000000;

struct Setup {
  bench::ScratchDir dir{"zemlak_undo_bench"};
  std::string source;
  Setup() {
    DbInit();
    RtStart(0, 16384);
    source = (dir.path() / "SOURCE.DBF").string();
    bench::GenerateTable(source, {kRecords, false, 10});
  }
};

const Setup& Made() {
  static const Setup setup;
  return setup;
}

std::string Table() { return (Made().dir.path() / "T.DBF").string(); }

void Fresh() {
  UndoDisable();
  fs::remove_all(Made().dir.path() / "state");
  fs::copy_file(Made().source, Table(), fs::copy_options::overwrite_existing);
}

void Journal(bool on) {
  if (!on) return;
  UndoConfig config;
  config.dir = (Made().dir.path() / "state").string();
  config.limit = uint64_t{1} << 30;
  UndoEnable(config);
  UndoAttach(Table());
}

// One cell of a record in the middle replaced and committed; range(0): journaled.
void BM_CellEdit(benchmark::State& state) {
  Fresh();
  DbOpen(Table());
  Journal(state.range(0) != 0);
  const FieldDesc* name = DbFieldByNo(2);
  int round = 0;
  for (auto _ : state) {
    DbGoTo(static_cast<int32_t>(kRecords / 2 + (round++ % 1000)));
    UndoBegin(UndoChange{}, 128 * 1024);
    DbReplace(*name, std::string_view(round % 2 == 0 ? "Neuer Name" : "Alter Name"));
    DbCommit();
    UndoEnd();
  }
  DbClose();
  UndoDisable();
}

// F4: one record deleted and the table packed; range(0): journaled.
void BM_Pack(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Fresh();
    DbOpen(Table());
    Journal(state.range(0) != 0);
    state.ResumeTiming();
    UndoChange change;
    change.change = undo::ChangeKind::kPack;
    UndoBegin(change, 128 * 1024);
    DbGoTo(3);
    DbDelete(1);
    benchmark::DoNotOptimize(DbPack());
    DbCommit();
    UndoEnd();
    state.PauseTiming();
    DbClose();
    UndoDisable();
    state.ResumeTiming();
  }
}

// The take-back of a cell edit, and of an F4, with the table closed.
void BM_TakeBack(benchmark::State& state) {
  const bool pack = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fresh();
    DbOpen(Table());
    Journal(true);
    UndoChange change;
    change.change = pack ? undo::ChangeKind::kPack : undo::ChangeKind::kCell;
    UndoBegin(change, 128 * 1024);
    DbGoTo(kRecords / 2);
    if (pack) {
      DbDelete(1);
      DbPack();
    } else {
      DbReplace(*DbFieldByNo(2), std::string_view("Neuer Name"));
    }
    DbCommit();
    UndoEnd();
    DbClose();
    state.ResumeTiming();
    benchmark::DoNotOptimize(UndoTakeBack());
  }
  UndoDisable();
}

BENCHMARK(BM_CellEdit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TakeBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zemlak
