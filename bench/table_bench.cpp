// Table engine speed on generated tables of 100,000 and 1,000,000 records of 150 bytes,
// with the plain sequential read and a file copy of the same table as the limits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <vector>

#include "bench/table_gen.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;

// The scratch directory of the generated tables, with the runtime started once.
struct Setup {
  bench::ScratchDir dir{"zemlak_table_bench"};
  Setup() {
    DbInit();
    RtStart(0, 16384);
  }
};

// The static is built on the first call. Table() builds its paths through here, so
// DbOpen(Table(...)) finds the runtime started, since the argument is evaluated first.
const fs::path& Dir() {
  static const Setup setup;
  return setup.dir.path();
}

// The generated table for `records` (memo variant with `memo`), made once per run.
std::string Table(uint32_t records, bool memo, uint32_t deleted_per_mille = 0) {
  // All three parameters form the key and also go into the file name: 100000 records with memo and
  // 10 per mille give T100000M10.DBF. Benchmarks share these files, so one that changes a table
  // must work on a copy.
  static std::map<std::tuple<uint32_t, bool, uint32_t>, std::string> made;
  auto key = std::make_tuple(records, memo, deleted_per_mille);
  auto it = made.find(key);
  if (it != made.end()) return it->second;
  const std::string path = (Dir() / ("T" + std::to_string(records) + (memo ? "M" : "P") +
                                     std::to_string(deleted_per_mille) + ".DBF"))
                               .string();
  bench::GenerateTable(path, {records, memo, deleted_per_mille});
  made[key] = path;
  return path;
}

void CopyPair(const std::string& from, const std::string& to, bool memo) {
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  if (memo) {
    // The last three characters are replaced, PACK.DBF becoming PACK.DBT, so both paths must end
    // in a three-letter extension.
    fs::copy_file(from.substr(0, from.size() - 3) + "DBT", to.substr(0, to.size() - 3) + "DBT",
                  fs::copy_options::overwrite_existing);
  }
}

void BM_OpenTopAndFirstRows(benchmark::State& state) {
  const std::string table = Table(static_cast<uint32_t>(state.range(0)), false);
  for (auto _ : state) {
    DbOpen(table);
    DbGoTo(kDbTop);
    // The descriptor is fetched anew in each iteration, because the table is closed and reopened
    // every time.
    const FieldDesc* name = DbFieldByNo(2);
    for (int row = 0; row < 19 && !DbEof(); ++row) {
      benchmark::DoNotOptimize(DbFieldGet(*name));
      DbSkip(1);
    }
    DbClose();
  }
}

void BM_GoBottom(benchmark::State& state) {
  DbOpen(Table(static_cast<uint32_t>(state.range(0)), false));
  const FieldDesc* name = DbFieldByNo(2);
  for (auto _ : state) {
    // Going to the top first makes every move to the bottom start from the other end of the table.
    // The reported time covers both moves.
    DbGoTo(kDbTop);
    DbGoTo(kDbBottom);
    benchmark::DoNotOptimize(DbFieldGet(*name));
  }
  DbClose();
}

void BM_SkipAll(benchmark::State& state) {
  DbOpen(Table(static_cast<uint32_t>(state.range(0)), false));
  for (auto _ : state) {
    uint32_t live = 0;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) live += DbDeleted() ? 0 : 1;
    benchmark::DoNotOptimize(live);
  }
  // Only record bytes count, without the header: 100,000 records are 15,000,000 bytes per
  // iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
  DbClose();
}

void BM_LocateText(benchmark::State& state) {
  DbOpen(Table(static_cast<uint32_t>(state.range(0)), false));
  const FieldDesc* place = DbFieldByNo(6);
  for (auto _ : state) {
    // The predicate is a substring test, so "Wien" matches anywhere in field 6.
    benchmark::DoNotOptimize(DbLocate(
        0, [place] { return DbFieldView(*place).find("Wien") != std::string_view::npos; }));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
  DbClose();
}

void BM_AppendBlank1000(benchmark::State& state) {
  const std::string table = (Dir() / "APPEND.DBF").string();
  // The copy is made once, before the loop, so the table grows from one iteration to the next:
  // from 100,000 records to 101,000, then 102,000. The shared source stays as generated.
  CopyPair(Table(static_cast<uint32_t>(state.range(0)), false), table, false);
  for (auto _ : state) {
    DbOpen(table);
    for (int i = 0; i < 1000; ++i) DbAppendBlank();
    DbClose();
  }
  fs::remove(table);
}

void BM_Pack(benchmark::State& state) {
  const bool memo = state.range(1) != 0;
  const std::string source = Table(static_cast<uint32_t>(state.range(0)), memo, 10);
  const std::string table = (Dir() / "PACK.DBF").string();
  for (auto _ : state) {
    state.PauseTiming();
    // Packing changes the table, so each iteration needs a fresh copy, or the second would find
    // nothing left to remove. The copying is kept out of the time, while opening and closing are
    // part of it.
    CopyPair(source, table, memo);
    state.ResumeTiming();
    DbOpen(table);
    benchmark::DoNotOptimize(DbPack());
    DbClose();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
}

void BM_CopyToSdf(benchmark::State& state) {
  DbOpen(Table(static_cast<uint32_t>(state.range(0)), false));
  const std::string out = (Dir() / "OUT.TXT").string();
  for (auto _ : state) benchmark::DoNotOptimize(DbCopyTo(out, 0, {}, kCopySdf));
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
  DbClose();
  fs::remove(out);
}

// Limit: the table read front to back in 64 KiB pieces, nothing else done.
void BM_LimitPlainRead(benchmark::State& state) {
  const std::string table = Table(static_cast<uint32_t>(state.range(0)), false);
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    std::FILE* file = std::fopen(table.c_str(), "rb");
    // This has to come before the first read. Without a stdio buffer the data goes straight into
    // `buffer` and is not copied twice.
    std::setvbuf(file, nullptr, _IONBF, 0);
    size_t total = 0;
    for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) total += got;
    std::fclose(file);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
}

// Reference: every record fetched straight from the block cache, as SKIP and field
// reads get them, without the engine around it.
void BM_RefCacheScan(benchmark::State& state) {
  DbOpen(Table(static_cast<uint32_t>(state.range(0)), false));
  WorkArea& area = *DbCurrent();
  for (auto _ : state) {
    uint32_t live = 0;
    for (uint32_t r = 1; r <= area.RecCount(); ++r) {
      // Byte 0 of a record is its deletion mark, a space for a live record, so this counts what
      // BM_SkipAll counts through DbDeleted(). Record numbers start at 1, hence the inclusive
      // upper bound.
      live += CacheGetRecord(area.cache, r, false)[0] == ' ' ? 1 : 0;
    }
    benchmark::DoNotOptimize(live);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
  DbClose();
}

// Limit: a copy of the table file, as cp makes it.
void BM_LimitCopyFile(benchmark::State& state) {
  const bool memo = state.range(1) != 0;
  // The arguments are those of BM_Pack, so both work from the same generated file and their times
  // can be compared.
  const std::string table = Table(static_cast<uint32_t>(state.range(0)), memo, 10);
  const std::string out = (Dir() / "CP.DBF").string();
  for (auto _ : state) CopyPair(table, out, memo);
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
  fs::remove(out);
}

// Limit: the copy made durable, as PACK makes its copy before putting it in place.
void BM_LimitCopyFileSynced(benchmark::State& state) {
  const bool memo = state.range(1) != 0;
  const std::string table = Table(static_cast<uint32_t>(state.range(0)), memo, 10);
  const std::string out = (Dir() / "CP.DBF").string();
  for (auto _ : state) {
    CopyPair(table, out, memo);
    for (const std::string& name : {out, out.substr(0, out.size() - 3) + "DBT"}) {
      // Without a memo CopyPair() made no DBT file, so there is none to open.
      if (!memo && name != out) continue;
      // The copying has already closed its files, so each one is opened again to get a handle for
      // FileSync().
      const int handle = FileOpen(name, kOpenReadWrite, ShareMode::kDenyNone, true);
      FileSync(handle);
      FileClose(handle);
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0) * 150);
  fs::remove(out);
}

BENCHMARK(BM_OpenTopAndFirstRows)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GoBottom)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkipAll)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocateText)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendBlank1000)->Arg(100000)->Unit(benchmark::kMillisecond);
// The first argument is the record count, the second selects the memo variant. The iteration count
// is fixed because the library otherwise repeats until enough measured time has passed, and the
// untimed copies would add to every repetition.
BENCHMARK(BM_Pack)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CopyToSdf)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefCacheScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitPlainRead)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitCopyFile)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LimitCopyFileSynced)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->Args({1000000, 0})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace zemlak
