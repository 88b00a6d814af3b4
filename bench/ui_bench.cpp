// The table browser on the headless back end, on generated tables of 1,000 and
// 1,000,000 records of 150 bytes: the first screen, Ctrl-PgDn, and PgUp from the last
// record through the whole table. Time per key must not grow with the table's size.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

#include "bench/table_gen.h"
#include "runtime/platform/display.h"
#include "runtime/platform/key_source.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

namespace fs = std::filesystem;

// Scratch directory of the generated tables and a started runtime with a headless
// screen; the directory is removed when the run ends.
struct Setup {
  bench::ScratchDir dir{"zemlak_ui_bench"};
  Setup() {
    DbInit();
    RtStart(0, 16384);
    UiInit();
    OutInit();
    KbdInit();
    platform::DisplayForceHeadless(false);
    ScrInit();
    ScrSetColor("W/B, W+/R, W+/B");
  }
};

// Opens the generated table of `records` records (made once per run).
void OpenTable(uint32_t records) {
  static const Setup setup;
  static std::map<uint32_t, std::string> made;
  auto it = made.find(records);
  if (it == made.end()) {
    const std::string path = (setup.dir.path() / ("B" + std::to_string(records) + ".DBF")).string();
    bench::GenerateTable(path, {records, false, 0});
    it = made.emplace(records, path).first;
  }
  if (DbDbf() != fs::path(it->second).filename().string()) DbOpen(it->second);
}

void Press(RawKey key, int times = 1) {
  const platform::KeyWord word = key < 256 ? static_cast<platform::KeyWord>(key)
                                           : static_cast<platform::KeyWord>((key - 256) << 8);
  for (int i = 0; i < times; ++i) platform::KeyScriptPush({platform::KeyEventKind::kKey, word});
}

// Start, first refresh and drawing of the application's grid, then Esc.
void BM_FirstScreen(benchmark::State& state) {
  OpenTable(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    DbGoTo(kDbTop);
    Press(kKeyEsc);
    benchmark::DoNotOptimize(UiDbEdit(1, 0, 23, 79));
  }
}
BENCHMARK(BM_FirstScreen)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The first screen, then Ctrl-PgDn (GO BOTTOM and a refresh), then Esc; the first
// screen's share is BM_FirstScreen.
void BM_CtrlPgDn(benchmark::State& state) {
  OpenTable(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    DbGoTo(kDbTop);
    Press(kKeyCtrlPgDn);
    Press(kKeyEsc);
    benchmark::DoNotOptimize(UiDbEdit(1, 0, 23, 79));
  }
}
BENCHMARK(BM_CtrlPgDn)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// From the last record PgUp until the first: one refresh of 19 rows per key. Reported
// per key (items).
void BM_PgUpThroughTheTable(benchmark::State& state) {
  const uint32_t records = static_cast<uint32_t>(state.range(0));
  OpenTable(records);
  const int keys = static_cast<int>((records + 17) / 18);
  for (auto _ : state) {
    DbGoTo(kDbBottom);
    Press(kKeyPgUp, keys);
    Press(kKeyEsc);
    benchmark::DoNotOptimize(UiDbEdit(1, 0, 23, 79));
    if (DbRecNo() != 1) state.SkipWithError("PgUp did not reach the first record");
  }
  state.SetItemsProcessed(state.iterations() * keys);
  state.counters["us_per_key"] = benchmark::Counter(
      static_cast<double>(keys) * 1e-6,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PgUpThroughTheTable)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Down through the first screens of the table of `records` records read in code page
// `page`: one-row moves and one-row scrolls. Reported per key (items).
void DownThroughTheFirstScreens(benchmark::State& state, uint32_t records, CodePage page) {
  OpenTable(records);
  DbSetCodePage(page, CodePageSource::kCommandLine);
  constexpr int kKeys = 1000;
  for (auto _ : state) {
    DbGoTo(kDbTop);
    Press(kKeyDown, kKeys);
    Press(kKeyEsc);
    benchmark::DoNotOptimize(UiDbEdit(1, 0, 23, 79));
  }
  DbSetCodePage(CodePage::k437, CodePageSource::kCommandLine);
  state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_Down(benchmark::State& state) {
  DownThroughTheFirstScreens(state, static_cast<uint32_t>(state.range(0)), CodePage::k437);
}
BENCHMARK(BM_Down)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// The grid's drawing in each kind of code page: 437, 1252 (a table of characters per
// byte) and UTF-8 (decoded by sequences).
void BM_DownInCodePage(benchmark::State& state) {
  DownThroughTheFirstScreens(state, 1000, static_cast<CodePage>(state.range(0)));
}
BENCHMARK(BM_DownInCodePage)->Arg(437)->Arg(1252)->Arg(65001)->Unit(benchmark::kMicrosecond);

// The grid on a screen of 40 rows of 120 columns: Down through its first screens and
// PgDn, 34 rows of 118 columns each.
void BM_DownAndPgDnOn120x40(benchmark::State& state) {
  OpenTable(1000);
  platform::DisplayResizeHeadlessForTest(40, 120);
  constexpr int kKeys = 500;
  for (auto _ : state) {
    DbGoTo(kDbTop);
    Press(kKeyDown, kKeys);
    Press(kKeyPgDn, 20);
    Press(kKeyEsc);
    benchmark::DoNotOptimize(UiDbEdit(1, 0, 38, 119));
  }
  platform::DisplayResizeHeadlessForTest(25, 80);
  state.SetItemsProcessed(state.iterations() * (kKeys + 20));
}
BENCHMARK(BM_DownAndPgDnOn120x40)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zemlak
