// Index speed on a generated table of 1,000,000 records: REINDEX of a 20-character and
// of a numeric key against the limit of the job (the same keys computed, sorted with
// std::stable_sort and written as pages in one run), SEEK of random keys with a cold
// and a warm cache, key-changing REPLACEs, SKIP through the table in index order, and
// SORT TO, and the checks of opening a user's index.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "bench/table_gen.h"
#include "runtime/runtime.h"
#include "runtime/table/ndx.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;
constexpr uint32_t kRecords = 1000000;

struct Setup {
  bench::ScratchDir dir{"zemlak_ndx_bench"};
  std::string table;
  Setup() {
    DbInit();
    RtStart(0, 16384);
    table = (dir.path() / "KUNDEN.DBF").string();
    bench::GenerateTable(table, {kRecords, false, 0});
  }
};

const Setup& Get() {
  static const Setup setup;
  return setup;
}

// Postcode and name: 20 characters in an order unrelated to the record numbers.
KeyValue TextKey() {
  return KeyValue(DbFieldGet("PLZ") + DbFieldGet("NAME").substr(0, 15));
}
KeyValue NumberKey() { return KeyValue(DbFieldNumber("UMSATZ")); }

struct KeyKind {
  const char* file;
  char type;
  uint16_t key_len;
  KeyValue (*key)();
};
constexpr KeyKind kText{"TEXT.NDX", 'C', 20, TextKey};
constexpr KeyKind kNumber{"NUMBER.NDX", 'N', 8, NumberKey};

// Opens the table with `kind`'s index as its controlling index, building the index
// first when `build` (or when it does not exist yet).
IndexFile& OpenIndexed(const KeyKind& kind, bool build) {
  const std::string path = (Get().dir.path() / kind.file).string();
  const bool exists = fs::exists(path);
  if (!exists) {
    NdxHeader header;
    header.root = 1;
    header.next_free = 2;
    header.key_len = kind.key_len;
    header.entry_size = static_cast<uint16_t>((8 + kind.key_len + 3) / 4 * 4);
    header.max_keys = static_cast<uint16_t>(ndx::Capacity(header.entry_size));
    header.numeric = kind.type != 'C';
    header.expression = kind.type == 'C' ? "PLZ+LEFT(NAME,15)" : "UMSATZ";
    const auto page0 = NdxEncodeHeader(header);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(page0.data()), 512);
    out.write(std::string(512, '\0').data(), 512);
  }
  DbOpen(Get().table, true);
  WorkArea& area = *DbCurrent();
  IndexFile* index = DbOpenIndex(area, path, 1, kind.type, [&kind] { return kind.key(); });
  area.indexes.push_back(index);
  area.cache.first_index = &index->cache;
  if (build || !exists) DbReindex();
  area.order = index;
  DbGoTo(kDbTop);
  return *index;
}

void BM_Reindex(benchmark::State& state, const KeyKind* kind) {
  OpenIndexed(*kind, false);
  for (auto _ : state) DbReindex();
  DbClose();
}

// The physical limit of a rebuild: the same keys computed from the records, sorted in
// memory and written as full pages front to back.
void BM_LimitSortAndWrite(benchmark::State& state, const KeyKind* kind) {
  IndexFile& index = OpenIndexed(*kind, false);
  WorkArea& area = *DbCurrent();
  const std::string out = (Get().dir.path() / "LIMIT.NDX").string();
  for (auto _ : state) {
    std::vector<std::pair<std::string, uint32_t>> keys;
    keys.reserve(kRecords);
    for (uint32_t r = 1; r <= area.RecCount(); ++r) {
      area.rec_no = r;
      DbReadRecord(area);
      keys.emplace_back(IndexKeyOf(index), r);
    }
    std::stable_sort(keys.begin(), keys.end(), [&index](const auto& a, const auto& b) {
      return IndexCompare(index, a.first, b.first) < 0;
    });
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    std::vector<char> page(512, 0);
    uint32_t n = 0;
    for (const auto& [key, rec] : keys) {
      std::memcpy(page.data() + 4 + n * index.entry_size + 4, &rec, 4);
      std::memcpy(page.data() + 4 + n * index.entry_size + 8, key.data(), key.size());
      if (++n == index.max_keys) {
        std::memcpy(page.data(), &n, 4);
        file.write(page.data(), 512);
        n = 0;
      }
    }
    file.write(page.data(), 512);
    file.close();
    benchmark::DoNotOptimize(keys.data());
  }
  DbClose();
}

// Keys of random records, to seek.
std::vector<std::string> RandomKeys(size_t count) {
  WorkArea& area = *DbCurrent();
  std::mt19937 random(42);
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) {
    area.rec_no = 1 + random() % area.RecCount();
    DbReadRecord(area);
    keys.push_back(std::get<std::string>(TextKey()));
  }
  return keys;
}

void BM_SeekWarm(benchmark::State& state) {
  OpenIndexed(kText, false);
  const std::vector<std::string> keys = RandomKeys(4096);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DbSeek(keys[i++ % keys.size()]));
  }
  DbClose();
}

// Every seek starts with none of the index's pages in the block cache.
void BM_SeekCold(benchmark::State& state) {
  IndexFile& index = OpenIndexed(kText, false);
  const std::vector<std::string> keys = RandomKeys(4096);
  size_t i = 0;
  for (auto _ : state) {
    state.PauseTiming();
    IndexFlush(index);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DbSeek(keys[i++ % keys.size()]));
  }
  DbClose();
}

void BM_Replace10000(benchmark::State& state) {
  OpenIndexed(kText, false);
  std::mt19937 random(7);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      DbGoTo(static_cast<int32_t>(1 + random() % kRecords));
      const std::string plz = std::to_string(10000 + random() % 89999);
      DbReplace("PLZ", std::string_view(plz));
    }
  }
  DbClose();
  // The table and its index changed: build the index again for the benchmarks after.
  OpenIndexed(kText, true);
  DbClose();
}

void BM_SkipIndexOrder(benchmark::State& state) {
  OpenIndexed(kText, false);
  for (auto _ : state) {
    uint32_t n = 0;
    for (DbGoTo(kDbTop); !DbEof(); DbSkip(1)) ++n;
    benchmark::DoNotOptimize(n);
  }
  DbClose();
}

void BM_SortTo(benchmark::State& state) {
  DbOpen(Get().table, true);
  const SortField fields[] = {{"PLZ", 0}, {"NAME", kSortDescending}};
  const std::string target = (Get().dir.path() / "SORTED.DBF").string();
  for (auto _ : state) benchmark::DoNotOptimize(DbSortTo(target, 0, {}, fields));
  DbClose();
}

// What opening a user's index costs the viewer: the walk of the whole tree (damage
// and key order) alone, and with the checks against the table (the entry count,
// entries past the table, the keys of an even sample of the entries).
std::string BuiltTextIndex() {
  OpenIndexed(kText, false);
  DbClose();
  return (Get().dir.path() / kText.file).string();
}

void BM_ScanIndex(benchmark::State& state) {
  const std::string path = BuiltTextIndex();
  for (auto _ : state) benchmark::DoNotOptimize(NdxScanFile(path, kRecords).entries);
}

void BM_PrepareIndex(benchmark::State& state) {
  const std::string path = BuiltTextIndex();
  DbOpen(Get().table, true);
  for (auto _ : state) {
    if (DbPrepareIndex(*DbCurrent(), path).verdict != IndexVerdict::kUsable) {
      state.SkipWithError("the index does not match the table");
    }
  }
  DbClose();
}

BENCHMARK_CAPTURE(BM_Reindex, text20, &kText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_LimitSortAndWrite, text20, &kText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_Reindex, numeric, &kNumber)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_LimitSortAndWrite, numeric, &kNumber)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SeekWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SeekCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Replace10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SkipIndexOrder)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SortTo)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ScanIndex)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrepareIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace zemlak
