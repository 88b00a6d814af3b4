// ? output to its devices (console, extra file, alternate file, printer), the
// alternate and extra files themselves, the bell, and the orderly end of the output.
#include "runtime/output/output.h"

#include <string>

#include "runtime/core/cache.h"
#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/path.h"
#include "runtime/core/start.h"
#include "runtime/output/output_internal.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/bell.h"
#include "runtime/platform/devices.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/memo.h"

namespace zemlak {
namespace {

using output_internal::Formatted;

constexpr char kBell = 7;
constexpr std::string_view kTextExtension = "TXT";

struct OutState {
  OutSettings settings;
  int32_t tone_frequency = 700;  // Hz
  int32_t tone_duration_ms = 50;
  uint32_t bells = 0;
  bool printer_only = false;  // the running output goes to the printer only
};

OutState state;

// Moves the cursor to `row` of the current window, scrolling it up while the row
// lies below the last visible row.
void CursorToRow(int32_t row, uint32_t column, uint8_t fill) {
  const Window* w = WinCurrent();
  const int32_t rows = w->visible_rows;
  if (rows == 0) return;
  while (row >= rows) {
    WinScrollUp(fill, 1);
    --row;
  }
  WinSetPos(static_cast<uint16_t>(row), column);
}

void WriteConsole(std::string_view text) {
  const uint8_t attribute = WinCurrent()->colors.standard;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t stop = text.find_first_of("\r\n\a", start);
    const std::size_t end = stop == std::string_view::npos ? text.size() : stop;
    if (end > start) {
      WinWrite(WinRow(), WinCol(), text.substr(start, end - start),
               static_cast<uint32_t>(end - start), attribute);
    }
    if (end == text.size()) break;
    const char control = text[end];
    if (control == '\n') {
      CursorToRow(WinRow() + 1, WinCol(), attribute);
    } else if (control == '\r') {
      CursorToRow(WinRow(), 0, attribute);
    } else if (control == kBell) {
      OutBell();
    }
    start = end + 1;
  }
}

// The text as a file holds it: every line feed written as CR LF, a carriage return
// next to a line feed being part of that line end; any other carriage return stays.
std::string FileBytes(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool next_to_line_feed =
        (i + 1 < text.size() && text[i + 1] == '\n') || (i > 0 && text[i - 1] == '\n');
    if (c == '\n') {
      bytes += "\r\n";
    } else if (c != '\r' || !next_to_line_feed) {
      bytes += c;
    }
  }
  return bytes;
}

std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void Send(const Formatted& formatted) {
  const OutSettings& s = state.settings;
  if (!state.printer_only) {
    if (s.console != 0 && WinCurrent() != nullptr) WriteConsole(formatted.text);
    if (s.extra != 0 && s.extra_file >= 0) {
      CacheBufferedWrite(s.extra_file, AsBytes(FileBytes(formatted.text)),
                         WriteFailure::kPending);
    }
    if (s.alternate != 0 && s.alternate_file >= 0 &&
        !platform::WriteOutput(s.alternate_file, AsBytes(FileBytes(formatted.text))).ok()) {
      RtSetStatus(RuntimeError::kWriteFailed);
    }
    if (s.print == 0) return;
  }
  output_internal::PrintFormatted(formatted);
}

// DbMemoOut's printer: one further memo line, as ? prints a text on a new line, to
// the devices of the output that printed the memo's first line.
void PrintMemoLine(std::string_view line) {
  Formatted formatted;
  formatted.text = "\r\n";
  formatted.text += line;
  Send(formatted);
}

int16_t Output(std::string_view items, std::span<const OutValue> values, bool printer_only) {
  const Formatted formatted = output_internal::Format(items, values);
  const bool outer = state.printer_only;
  state.printer_only = printer_only;
  Send(formatted);
  const MemoHooks& hooks = DbMemoHooks();
  if (!formatted.memos.empty()) DbSetMemoPrinter(&PrintMemoLine);
  for (const output_internal::PendingMemo& memo : formatted.memos) {
    if (hooks.next_line == nullptr) break;
    // Each call must move on: a memo width of 0 would otherwise print forever.
    for (int32_t offset = memo.offset; offset >= 0;) {
      const int32_t next = hooks.next_line(memo.ref, offset);
      offset = next > offset ? next : -1;
    }
  }
  state.printer_only = outer;
  return static_cast<int16_t>(formatted.text.size());
}

// `name` with the extension "TXT" when its last part has none; a file of that name in
// another letter case is taken when the name as given does not exist.
std::string TextFileName(std::string_view name) {
  std::string file = PathWithDefaultExtension(name, kTextExtension);
  if (file.size() == name.size()) return file;
  std::string found = PathFindAnyCase(file);
  return found.empty() ? file : found;
}

// Opens a text output file as the alternate and extra files are: emptied or created
// new, deny-all; failure raises 2.
int16_t OpenTextFile(std::string_view name) {
  const platform::IoResult opened =
      platform::OpenOutputFile(TextFileName(name), platform::Sharing::kDenyAll);
  if (!opened.ok()) RtError(RuntimeError::kOpenFailed);
  output_internal::RegisterEnd();
  return static_cast<int16_t>(opened.value);
}

void CloseAlternateFile() {
  int16_t& handle = state.settings.alternate_file;
  if (handle >= 0) platform::CloseFile(handle);
  handle = -1;
}

void CloseExtraFile() {
  int16_t& handle = state.settings.extra_file;
  if (handle < 0) return;
  CacheBufferedWrite(0, {});
  platform::CloseFile(handle);
  handle = -1;
}

void CloseAllAtEnd() {
  OutCloseAlternate();
  OutCloseExtra();
  output_internal::ClosePrinter();
}

}  // namespace

OutSettings& OutSettingsBlock() { return state.settings; }

OutConsoleOnly::OutConsoleOnly() : saved_(state.settings) {
  if (const Window* w = WinCurrent()) {
    for (int slot = 0; slot < 3; ++slot) colors_[slot] = w->colors[slot];
  }
  OutSettings& out = state.settings;
  out.console = 1;
  out.print = 0;
  out.extra = 0;
  out.alternate = 0;
}

OutConsoleOnly::~OutConsoleOnly() {
  OutSettings& out = state.settings;
  out.reserved = saved_.reserved;
  out.console = saved_.console;
  out.print = saved_.print;
  out.extra = saved_.extra;
  out.alternate = saved_.alternate;
  if (Window* w = WinCurrent()) {
    for (int slot = 0; slot < 3; ++slot) w->colors[slot] = colors_[slot];
  }
}

int16_t OutQOut(std::string_view items, std::span<const OutValue> values) {
  return Output(items, values, false);
}

int16_t OutPrinterOnly(std::string_view items, std::span<const OutValue> values) {
  return Output(items, values, true);
}

void OutTone(int32_t frequency, int32_t duration) {
  state.tone_frequency = frequency;
  state.tone_duration_ms = duration * 100;
}

void OutBell() {
  OutState& s = state;
  ++s.bells;
  platform::TerminalBell(s.tone_frequency, s.tone_duration_ms);
}

int OutSetPrint(int16_t flag) {
  state.settings.print = flag;
  return 0;
}

void OutSetAlternate(std::string_view name) {
  CloseAlternateFile();
  if (!name.empty()) state.settings.alternate_file = OpenTextFile(name);
}

void OutCloseAlternate() {
  CloseAlternateFile();
  state.settings.alternate = 0;
}

void OutSetExtra(std::string_view name) {
  CloseExtraFile();
  if (!name.empty()) state.settings.extra_file = OpenTextFile(name);
}

void OutCloseExtra() {
  CloseExtraFile();
  state.settings.extra = 0;
}

namespace output_internal {

void RegisterEnd() { RtSetQuitStep(QuitStep::kCloseAlternate, CloseAllAtEnd); }

}  // namespace output_internal

void OutResetForTest() {
  OutPrinterResetForTest();
  CloseAlternateFile();
  if (state.settings.extra_file >= 0) platform::CloseFile(state.settings.extra_file);
  state = OutState{};
}

uint32_t OutBellCountForTest() { return state.bells; }

}  // namespace zemlak
