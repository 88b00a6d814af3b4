// Number formatting against the C library's printf for the same widths and
// decimals, and German comparison of typical names.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "runtime/values/collate.h"
#include "runtime/values/number.h"

namespace zemlak {
namespace {

struct Cell {
  double x;
  int width;
  int decimals;
};

// Amounts, quantities and prices as numeric fields hold them.
std::vector<Cell> TypicalCells() {
  // The fixed seed gives each benchmark that calls this the same cells, so their times can be
  // compared.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> amount(-99999.0, 999999.0);
  const Cell shapes[] = {{0, 10, 2}, {0, 8, 0}, {0, 12, 4}, {0, 6, 1}, {0, 15, 3}};
  std::vector<Cell> cells;
  // The loops below pick a cell with `& 1023`, which needs exactly 1024 cells; another count means
  // changing those masks.
  for (int i = 0; i < 1024; ++i) {
    Cell c = shapes[i % 5];
    // Keeps three decimals, so the shapes with fewer still have to round and the one with four
    // gets a trailing zero. Only the shape of width 6 can be too narrow: 123456.789 with one
    // decimal takes eight characters.
    c.x = std::round(amount(rng) * 1000) / 1000;
    cells.push_back(c);
  }
  return cells;
}

// The time includes making the returned string, so its counterpart is BM_SnprintfToString.
void BM_NumFormat(benchmark::State& state) {
  std::vector<Cell> cells = TypicalCells();
  std::size_t i = 0;
  for (auto _ : state) {
    const Cell& c = cells[i++ & 1023];
    std::string text = NumFormat(c.x, c.width, c.decimals);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_NumFormat);

// Formats into a buffer that is reused, without building a string; its counterpart is BM_Snprintf.
void BM_NumFormatField(benchmark::State& state) {
  std::vector<Cell> cells = TypicalCells();
  std::size_t i = 0;
  char record[96];
  for (auto _ : state) {
    const Cell& c = cells[i++ & 1023];
    // The span is as long as the field, not the buffer, since the width is passed only through its
    // size. Widths must stay within the 96 bytes of record.
    NumFormatField(std::span<char>(record, static_cast<std::size_t>(c.width)), c.x, c.decimals);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_NumFormatField);

void BM_Snprintf(benchmark::State& state) {
  std::vector<Cell> cells = TypicalCells();
  std::size_t i = 0;
  char buffer[96];
  for (auto _ : state) {
    const Cell& c = cells[i++ & 1023];
    // The width is only a minimum for printf, so a value too long for its cell is written in full;
    // 96 bytes hold the longest of them.
    std::snprintf(buffer, sizeof buffer, "%*.*f", c.width, c.decimals, c.x);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_Snprintf);

void BM_SnprintfToString(benchmark::State& state) {
  std::vector<Cell> cells = TypicalCells();
  std::size_t i = 0;
  char buffer[96];
  for (auto _ : state) {
    const Cell& c = cells[i++ & 1023];
    int n = std::snprintf(buffer, sizeof buffer, "%*.*f", c.width, c.decimals, c.x);
    // n leaves out the terminating zero and stays below the buffer size for these cells, so it is
    // the length of the text.
    std::string text(buffer, static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_SnprintfToString);

// Surnames as a customer table holds them, in code page 437, padded like fields.
std::vector<std::string> TypicalNames() {
  const char* names[] = {"M\x81ller",
                         "Mueller",
                         "Meier",
                         "Maier",
                         "Schmidt",
                         "Schmitt",
                         "Schneider",
                         "Fischer",
                         "Weber",
                         "Wagner",
                         "Becker",
                         "B\x84"
                         "cker",
                         "Schulz",
                         "Hoffmann",
                         "Sch\x84"
                         "fer",
                         "Koch",
                         "Bauer",
                         "Richter",
                         "Klein",
                         "Wolf",
                         "Schr\x94"
                         "der",
                         "Neumann",
                         "Schwarz",
                         "Zimmermann",
                         "Braun",
                         "Kr\x81ger",
                         "Hofmann",
                         "Hartmann",
                         "Lange",
                         "Strau\xE1"};
  std::vector<std::string> out;
  for (const char* n : names) {
    std::string s(n);
    // The names are all shorter than 20 bytes, so this only pads and never cuts.
    s.resize(20, ' ');
    out.push_back(s);
  }
  return out;
}

void BM_StrCompare(benchmark::State& state) {
  std::vector<std::string> names = TypicalNames();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& a = names[i % names.size()];
    // With 30 names, i and i * 7 + 3 never meet on the same index, so no name is compared with
    // itself: i = 0 pairs entries 0 and 3, i = 1 pairs 1 and 10. Another list length can change
    // that.
    const std::string& b = names[(i * 7 + 3) % names.size()];
    ++i;
    benchmark::DoNotOptimize(StrCompare(a, b));
  }
}
BENCHMARK(BM_StrCompare);

// Walks the same pairs as BM_StrCompare but compares plain bytes, which shows what the German
// rules cost on top.
void BM_Memcmp(benchmark::State& state) {
  std::vector<std::string> names = TypicalNames();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& a = names[i % names.size()];
    const std::string& b = names[(i * 7 + 3) % names.size()];
    ++i;
    benchmark::DoNotOptimize(a.compare(b));
  }
}
BENCHMARK(BM_Memcmp);

}  // namespace
}  // namespace zemlak
