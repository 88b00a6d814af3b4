// Record access through the block cache against the plain read() of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/cache.h"
#include "runtime/core/file.h"
#include "runtime/core/start.h"

namespace zemlak {
namespace {

constexpr uint32_t kRecords = 1'000'000;
constexpr uint32_t kRecordLength = 150;
// This comes to 193 bytes, so record r starts at byte 193 + (r - 1) * 150 of the file, record 2
// for instance at 343.
constexpr uint32_t kHeaderLength = 32 * 6 + 1;

// The generated table: a header and one million records, written once per run.
struct BenchTable {
  std::string path;
  CacheTable table;

  // The file is complete and closed before FileOpen() takes it with kDenyAll. The blank header
  // describes nothing, so the lengths and the record count are set by hand and must match what was
  // written.
  BenchTable() {
    path = (std::filesystem::temp_directory_path() /
            ("zemlak-core-bench-" + std::to_string(getpid()) + ".dbf"))
               .string();
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> header(kHeaderLength, 0x20);
    out.write(header.data(), header.size());
    std::vector<char> record(kRecordLength);
    for (uint32_t r = 1; r <= kRecords; ++r) {
      // The text takes at most 44 characters and a NUL, yet all 150 bytes are written, which keeps
      // the record length fixed. Ten digits with leading zeros make byte 1 a '0' in every record
      // up to 1,000,000.
      std::snprintf(record.data(), record.size(), " %010u Mustermann GmbH Hauptstrasse %u", r,
                    r % 977);
      out.write(record.data(), record.size());
    }
    out.close();
    RtStart(0, 16384);
    table.handle = FileOpen(path, kOpenReadWrite, ShareMode::kDenyAll, true);
    table.header_len = kHeaderLength;
    table.rec_len = kRecordLength;
    table.rec_count = kRecords;
  }
  // The cached blocks go before the handle they belong to is closed, and the file is removed last.
  ~BenchTable() {
    CacheDiscardTable(table);
    FileClose(table.handle);
    std::filesystem::remove(path);
  }
};

BenchTable& Table() {
  static BenchTable table;
  return table;
}

void BM_CacheSequential(benchmark::State& state) {
  CacheTable& t = Table().table;
  for (auto _ : state) {
    uint64_t sum = 0;
    // Byte 1 is '0' (48) in each record, so a full pass sums to 48,000,000.
    for (uint32_t r = 1; r <= kRecords; ++r) sum += CacheGetRecord(t, r, false)[1];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * uint64_t{kRecords} * kRecordLength);
  state.SetItemsProcessed(state.iterations() * uint64_t{kRecords});
}
BENCHMARK(BM_CacheSequential)->Unit(benchmark::kMillisecond);

void BM_CacheRandom(benchmark::State& state) {
  CacheTable& t = Table().table;
  std::mt19937 random(42);
  std::vector<uint32_t> order(1 << 16);
  // The 65,536 record numbers, from 1 to 1,000,000, are drawn before timing starts, and the fixed
  // seed repeats the same order in every run.
  for (auto& r : order) r = random() % kRecords + 1;
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CacheGetRecord(t, order[next], false)[1]);
    next = (next + 1) % order.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CacheRandom);

void BM_PlainRead64K(benchmark::State& state) {
  const std::string& path = Table().path;
  std::vector<char> chunk(64 * 1024);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    // Adding one byte per chunk leaves read() as nearly all of the work. With full chunks, the
    // 150,000,193 bytes take 2,289 reads that return data.
    uint64_t sum = 0;
    ssize_t got;
    while ((got = read(fd, chunk.data(), chunk.size())) > 0) sum += chunk[got - 1];
    close(fd);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() *
                          (uint64_t{kRecords} * kRecordLength + kHeaderLength));
}
BENCHMARK(BM_PlainRead64K)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemlak
