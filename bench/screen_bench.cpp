// Screen redraw through the terminal back end on a pseudo-terminal: WinRefresh of
// three stacked, framed and shadowed windows plus presenting, and a single-cell
// update plus presenting. Counters give the bytes sent to the terminal per frame.
#include <benchmark/benchmark.h>

#include <string>

#include "runtime/core/start.h"
#include "runtime/platform/display.h"
#include "runtime/platform/terminal.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

constexpr const char* kNames[] = {"unten", "mitte", "oben"};

// One runtime and one pseudo-terminal session for the whole run.
bool OpenScreen() {
  static const bool open = [] {
    RtStart(0, 16384);
    if (!platform::TerminalOpenPseudoForTest()) return false;
    ScrInit();
    WinOpen(kNames[0], 1, 2, 20, 70, kWinOptColor | kWinOptShadow | kWinOptTitle,
            {.title = " Tabelle ", .colors = "W/B,N/W"});
    WinOpen(kNames[1], 5, 20, 18, 60, kWinOptColor | kWinOptShadow | kWinOptDouble,
            {.colors = "GR+/B,W+/R"});
    WinOpen(kNames[2], 9, 30, 14, 50, kWinOptColor | kWinOptShadow, {.colors = "N/W"});
    WinActivate({});
    platform::DisplayPresent();
    platform::TerminalDrainPseudoForTest();
    return true;
  }();
  return open;
}

// Fills every window's contents with `ch`, so that the next refresh changes every cell
// the windows cover.
void FillWindows(char ch) {
  for (const char* name : kNames) {
    Window* w = WinFind(name);
    for (Cell& cell : w->contents) cell.character = static_cast<uint8_t>(ch);
  }
}

void BM_RefreshThreeWindowsAndPresent(benchmark::State& state) {
  if (!OpenScreen()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::size_t bytes = 0;
  char ch = 'a';
  for (auto _ : state) {
    FillWindows(ch);
    ch = ch == 'a' ? 'b' : 'a';
    WinRefresh();
    platform::DisplayPresent();
    bytes += platform::TerminalDrainPseudoForTest().size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshThreeWindowsAndPresent);

void BM_RefreshUnchangedAndPresent(benchmark::State& state) {
  if (!OpenScreen()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    WinRefresh();
    platform::DisplayPresent();
    bytes += platform::TerminalDrainPseudoForTest().size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RefreshUnchangedAndPresent);

void BM_SingleCellAndPresent(benchmark::State& state) {
  if (!OpenScreen()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::size_t bytes = 0;
  uint8_t ch = '0';
  for (auto _ : state) {
    WinPutChar(2, 3, ch);
    ch = ch == '0' ? '1' : '0';
    platform::DisplayPresent();
    bytes += platform::TerminalDrainPseudoForTest().size();
  }
  state.counters["bytes/frame"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SingleCellAndPresent);

}  // namespace
}  // namespace zemlak
