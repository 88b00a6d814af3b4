// Users' index files on a generated table: evaluating the key expression
// UPPER(NAME)+STR(VAL(PLZ),5) per record (the generated PLZ is a text field, hence
// VAL) against the same key computed by hand with the string-returning value
// functions; and CHECK of a 1,000,000-record table with two indexes against a plain
// read of all its files in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "bench/table_gen.h"
#include "runtime/runtime.h"
#include "runtime/table/key_expr.h"
#include "runtime/table/ndx_user.h"
#include "runtime/table/table_check.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kRecords = 1000000;
constexpr std::string_view kKey = "UPPER(NAME)+STR(VAL(PLZ),5)";

struct Setup {
  bench::ScratchDir dir{"zemlak_key_expr_bench"};
  std::string table;
  std::vector<std::string> indexes;
  Setup() {
    DbInit();
    RtStart(0, 16384);
    table = (dir.path() / "KUNDEN.DBF").string();
    bench::GenerateTable(table, {kRecords, false, 0});
    indexes = {(dir.path() / "NAMEPLZ.NDX").string(), (dir.path() / "KUNDNR.NDX").string()};
    DbOpen(table, true);
    DbIndexOn(indexes[0], kKey, false);
    DbIndexOn(indexes[1], "KUNDNR", false);
    DbClose();
  }
};

const Setup& Get() {
  static const Setup setup;
  return setup;
}

// Evaluations of the compiled expression, each on the next record.
void BM_KeyExprEvaluate(benchmark::State& state) {
  DbOpen(Get().table, true);
  WorkArea& area = *DbCurrent();
  std::string error;
  const auto expr = KeyExpr::Compile(kKey, area, error);
  uint32_t rec = 0;
  for (auto _ : state) {
    area.rec_no = rec++ % area.RecCount() + 1;
    DbReadRecord(area);
    benchmark::DoNotOptimize(expr->Evaluate().text.data());
  }
  DbClose();
}
BENCHMARK(BM_KeyExprEvaluate);

// The same keys through the string-returning functions, for comparison.
void BM_KeyByHand(benchmark::State& state) {
  DbOpen(Get().table, true);
  WorkArea& area = *DbCurrent();
  uint32_t rec = 0;
  for (auto _ : state) {
    area.rec_no = rec++ % area.RecCount() + 1;
    DbReadRecord(area);
    std::string key = StrUpper(DbFieldGet("NAME")) + NumFormat(NumVal(DbFieldGet("PLZ")), 5, 0);
    benchmark::DoNotOptimize(key.data());
  }
  DbClose();
}
BENCHMARK(BM_KeyByHand);

// Reading the record alone, the part of the two above that is not the key.
void BM_RecordReadOnly(benchmark::State& state) {
  DbOpen(Get().table, true);
  WorkArea& area = *DbCurrent();
  uint32_t rec = 0;
  for (auto _ : state) {
    area.rec_no = rec++ % area.RecCount() + 1;
    benchmark::DoNotOptimize(DbReadRecord(area));
  }
  DbClose();
}
BENCHMARK(BM_RecordReadOnly);

void BM_CheckTableAndTwoIndexes(benchmark::State& state) {
  const Setup& setup = Get();
  for (auto _ : state) {
    const uint32_t problems = DbCheckFiles(setup.table, setup.indexes).Problems();
    if (problems != 0) state.SkipWithError("the generated files have problems");
  }
}
BENCHMARK(BM_CheckTableAndTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);

// Every byte of the table and both index files read front to back.
void BM_PlainReadOfAllFiles(benchmark::State& state) {
  const Setup& setup = Get();
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    uint64_t total = 0;
    std::vector<std::string> files = setup.indexes;
    files.push_back(setup.table);
    for (const std::string& name : files) {
      std::ifstream in(name, std::ios::binary);
      while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
        total += static_cast<uint64_t>(in.gcount());
      }
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_PlainReadOfAllFiles)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zemlak
