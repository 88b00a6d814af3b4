// The memo editor on the headless back end, in the viewer's rectangle (rows 10..22,
// columns 2..77, line length 70): loading and drawing a 64 KiB memo, typing 1,000
// characters at the end of a paragraph of 200 lines, saving; and the bytes the
// terminal back end sends for each typed key (screens replayed on a pseudo-terminal).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/table_gen.h"
#include "runtime/platform/display.h"
#include "runtime/platform/key_source.h"
#include "runtime/platform/terminal.h"
#include "runtime/runtime.h"

namespace zemlak {
namespace {

constexpr int kTyped = 1000;
constexpr RawKey kSnapshotKey = 324;  // F10: a hot key that records the screen

void Press(RawKey key) {
  const auto word = static_cast<platform::KeyWord>(key < 256 ? key : (key - 256) << 8);
  platform::KeyScriptPush({platform::KeyEventKind::kKey, word});
}

// 64 KiB of lines of about 60 characters ended by CR LF.
std::string Lines64K() {
  std::string text;
  for (int i = 0; text.size() < 65536 - 80; ++i) {
    text += "Zeile " + std::to_string(i) + ": Lieferung an M\x81ller, Betrag 1.234,56 DM\r\n";
  }
  return text;
}

// One paragraph that wraps into 200 lines of at most 70 characters.
std::string Paragraph200() {
  std::string text;
  while (text.size() < 200 * 66) text += "Lieferung ";
  return text;
}

struct Setup {
  bench::ScratchDir dir{"zemlak_memo_bench"};
  std::string table;
  Setup() {
    DbInit();
    RtStart(0, 16384);
    KbdInit();
    platform::DisplayForceHeadless(false);
    ScrInit();
    ScrSetColor("W/B, W+/R, W+/B");
    DbMemoInit();
    SetBlock().memo_width = 70;
    table = (dir.path() / "M.DBF").string();
    bench::GenerateTable(table, {2, true, 0});
    DbOpen(table);
  }
};

Setup& TheSetup() {
  static Setup setup;
  return setup;
}

// Record `rec` holding `text` as its memo.
void UseMemo(uint32_t rec, const std::string& text) {
  TheSetup();
  DbGoTo(rec);
  if (DbMemoText("NOTIZ") != text) DbMemoStore("NOTIZ", text, 0);
}

void Edit() {
  UiMemoEdit(10, 2, 22, 77, "NOTIZ", 1);
  UiMemoEditEnd();
}

void BM_LoadAndDisplay64K(benchmark::State& state) {
  UseMemo(1, Lines64K());
  for (auto _ : state) {
    Press(kKeyEsc);
    Edit();
  }
}
BENCHMARK(BM_LoadAndDisplay64K)->Unit(benchmark::kMillisecond);

void TypeAtParagraphEnd() {
  Press(kKeyCtrlPgDn);
  Press(kKeyEnd);
  for (int i = 0; i < kTyped; ++i) Press(static_cast<RawKey>(i % 6 == 5 ? ' ' : 'a' + i % 6));
}

void BM_Type1000AtParagraphEnd(benchmark::State& state) {
  UseMemo(2, Paragraph200());
  for (auto _ : state) {
    TypeAtParagraphEnd();
    Press(kKeyEsc);
    Edit();
  }
  state.counters["per_key"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTyped,
                                                 benchmark::Counter::kIsRate |
                                                     benchmark::Counter::kInvert);
}
BENCHMARK(BM_Type1000AtParagraphEnd)->Unit(benchmark::kMillisecond);

// Load, then save in place (the text is unchanged, so it keeps its blocks).
void BM_LoadAndSave64K(benchmark::State& state) {
  UseMemo(1, Lines64K());
  for (auto _ : state) {
    Press(kKeyCtrlW);
    Edit();
  }
}
BENCHMARK(BM_LoadAndSave64K)->Unit(benchmark::kMillisecond);

std::vector<std::vector<Cell>> g_screens;
int16_t Snapshot() {
  const std::span<Cell> cells = platform::DisplayCells();
  g_screens.emplace_back(cells.begin(), cells.end());
  return 0;
}

// The typing run once, with the screen recorded after every key; the screens are then
// presented one by one on a pseudo-terminal and the bytes it receives counted.
void BM_TerminalBytesPerTypedKey(benchmark::State& state) {
  UseMemo(2, Paragraph200());
  for (auto _ : state) {
    g_screens.clear();
    KbdAddHotKey(kSnapshotKey, Snapshot);
    Press(kKeyCtrlPgDn);
    Press(kKeyEnd);
    Press(kSnapshotKey);
    for (int i = 0; i < kTyped; ++i) {
      Press(static_cast<RawKey>(i % 6 == 5 ? ' ' : 'a' + i % 6));
      Press(kSnapshotKey);
    }
    Press(kKeyEsc);
    Edit();
    KbdSetKey(KbdToInkey(kSnapshotKey), nullptr);
  }
  const std::vector<Cell> saved(platform::DisplayCells().begin(), platform::DisplayCells().end());
  if (!platform::TerminalOpenPseudoForTest()) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  std::vector<size_t> bytes;
  for (const std::vector<Cell>& screen : g_screens) {
    std::copy(screen.begin(), screen.end(), platform::DisplayCells().begin());
    platform::DisplayPresent();
    bytes.push_back(platform::TerminalDrainPseudoForTest().size());
  }
  platform::TerminalClosePseudoForTest();
  platform::DisplayForceHeadless(false);
  platform::DisplayOpen();
  std::copy(saved.begin(), saved.end(), platform::DisplayCells().begin());
  if (bytes.size() < 2) return;
  bytes.erase(bytes.begin());  // the first present sends the whole screen
  std::sort(bytes.begin(), bytes.end());
  double sum = 0;
  for (size_t b : bytes) sum += static_cast<double>(b);
  state.counters["keys"] = static_cast<double>(bytes.size());
  state.counters["bytes_avg"] = sum / static_cast<double>(bytes.size());
  state.counters["bytes_median"] = static_cast<double>(bytes[bytes.size() / 2]);
  state.counters["bytes_max"] = static_cast<double>(bytes.back());
}
BENCHMARK(BM_TerminalBytesPerTypedKey)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zemlak
