// The printer: row and column bookkeeping with the left margin, page eject and the
// page handler, the choice of printer (the spooler, a port or a file), and SAY's
// printer branch. The standard printer collects a job that goes to the spooler at
// an eject, when another printer is chosen and at the end.
#include <algorithm>
#include <array>
#include <string>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/output/output.h"
#include "runtime/output/output_internal.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/devices.h"
#include "runtime/platform/spooler.h"
#include "runtime/screen/box.h"

namespace zemlak {
namespace {

struct PrinterState {
  PrinterType type = PrinterType::kLpt1;
  int32_t row = 0;
  int32_t column = 0;
  int32_t page_length = 63;
  OutPageHandler page_handler = nullptr;
  bool in_handler = false;
  bool overflow_reported = false;  // the handler ran since the row passed the page length
  int job = -1;                    // the standard printer's spool job; -1: none yet
  bool job_has_ink = false;        // the job holds more than blanks and line ends
  int16_t device = kOutDeviceScreen;
};
PrinterState state;

struct DeviceName {
  std::string_view name;
  PrinterType type;
};
constexpr std::array<DeviceName, 4> kDeviceNames = {{
    {"LPT1", PrinterType::kLpt1},
    {"LPT2", PrinterType::kLpt2},
    {"COM1", PrinterType::kCom1},
    {"COM2", PrinterType::kCom2},
}};
constexpr std::array<std::string_view, 4> kDevicePaths = {"/dev/lp0", "/dev/lp1", "/dev/ttyS0",
                                                          "/dev/ttyS1"};

int16_t& Handle() { return OutSettingsBlock().printer_handle; }

bool IsSerial() { return state.type == PrinterType::kCom1 || state.type == PrinterType::kCom2; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The type a printer name gives: a device name ("LPT1", "lpt1:" ...) or a file.
PrinterType TypeOfName(std::string_view name) {
  if (name.size() == 5 && name[4] == ':') name.remove_suffix(1);
  for (const DeviceName& device : kDeviceNames) {
    if (name.size() == device.name.size() &&
        std::equal(name.begin(), name.end(), device.name.begin(),
                   [](char a, char b) { return Upper(a) == b; })) {
      return device.type;
    }
  }
  return PrinterType::kFile;
}

void NoteFailure() { RtSetStatus(RuntimeError::kWriteFailed); }

// Sends printed bytes to the printer: a file or port, or the standard printer's job.
void Send(std::string_view bytes) {
  if (bytes.empty()) return;
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()),
                                      bytes.size());
  if (Handle() != kStandardPrinter) {
    if (!platform::WriteOutput(Handle(), data).ok()) NoteFailure();
    return;
  }
  if (state.job < 0) {
    const platform::IoResult job = platform::SpoolerNewJob();
    if (!job.ok()) {
      NoteFailure();
      return;
    }
    state.job = static_cast<int>(job.value);
    output_internal::RegisterEnd();
  }
  if (!platform::SpoolerWrite(state.job, data).ok()) NoteFailure();
  state.job_has_ink = state.job_has_ink || bytes.find_first_not_of(" \r\n") != std::string::npos;
}

// Hands the standard printer's job to the spooler; a job of blanks and line ends
// only (what an eject leaves behind) would print an empty page and is dropped.
void SubmitJob() {
  if (state.job < 0) return;
  if (!state.job_has_ink) {
    platform::SpoolerDiscard(state.job);
  } else if (!platform::SpoolerSubmit(state.job).ok()) {
    NoteFailure();
  }
  state.job = -1;
  state.job_has_ink = false;
}

void CheckPage() {
  if (state.row <= state.page_length) {
    state.overflow_reported = false;
    return;
  }
  if (state.page_handler == nullptr || state.in_handler || state.overflow_reported) return;
  state.overflow_reported = true;
  state.in_handler = true;
  state.page_handler();
  state.in_handler = false;
}

// Moves the printer to (row, column) as SAY does and prints `text` there. A column
// left of the margin is reached as the margin itself: the text starts there. A row
// beyond the page that a page handler ejects from is left at the handler's row, so
// the move down always ends.
bool SayToPrinter(int32_t row, int32_t column, std::string_view text) {
  if (state.device == kOutDeviceScreen) return false;
  if (state.row > row) OutEject(0);
  for (int32_t before = state.row; state.row < row; before = state.row) {
    OutPrintText("\r\n");
    if (state.row <= before) break;
  }
  if (state.column > column) OutPrintText("\r");
  if (state.column < column) {
    OutPrintText(std::string(static_cast<std::size_t>(column - state.column), ' '));
  }
  OutPrintText(text);
  return true;
}

}  // namespace

void OutInit() { ScrSetPrinterSay(&SayToPrinter); }

int32_t OutPrintText(std::string_view text) {
  const int16_t margin = std::max<int16_t>(SetBlock().margin, 0);
  const bool serial = IsSerial() && Handle() != kStandardPrinter;
  std::string out;
  for (const char c : text) {
    if (serial && !platform::DeviceReady(Handle())) {
      Send(out);
      return -1;
    }
    out += c;
    if (c == '\n') {
      ++state.row;
    } else if (c == '\r') {
      out.append(static_cast<std::size_t>(margin), ' ');
      state.column = margin;
    } else {
      ++state.column;
    }
  }
  Send(out);
  CheckPage();
  return static_cast<int32_t>(text.size());
}

int OutEject(int16_t flag) {
  if (flag != 0 && state.page_handler != nullptr && state.page_length >= 0 &&
      state.row < state.page_length) {
    while (state.row < state.page_length) OutPrintText("\r\n");
    return 0;
  }
  state.row = 0;
  OutPrintText("\f");
  if (Handle() == kStandardPrinter) SubmitJob();
  OutPrintText("\r");
  return 0;
}

int32_t OutPRow() { return state.row; }
int32_t OutPCol() { return state.column; }

int16_t OutSetPrc(int32_t row, int32_t column) {
  state.row = row;
  state.column = column;
  return OutPrinterReady();
}

int16_t OutPrinterReady() {
  if (Handle() == kStandardPrinter) return platform::SpoolerProgram().empty() ? 0 : 1;
  if (state.type == PrinterType::kFile) return platform::SeekFile(Handle(), 0, 1).ok() ? 1 : 0;
  return platform::DeviceReady(Handle()) ? 1 : 0;
}

void OutSetPrinter(std::string_view name) {
  output_internal::ClosePrinter();
  state.type = PrinterType::kLpt1;
  if (name.empty()) return;
  state.type = TypeOfName(name);
  const std::string_view path =
      state.type == PrinterType::kFile ? name : kDevicePaths[static_cast<int>(state.type)];
  const platform::IoResult opened = platform::OpenOutputFile(path, platform::Sharing::kDenyNone);
  if (!opened.ok()) return;
  Handle() = static_cast<int16_t>(opened.value);
  output_internal::RegisterEnd();
}

PrinterType OutPrinterType() { return state.type; }

void OutSetPageLength(int32_t lines) { state.page_length = lines; }
void OutSetPageHandler(OutPageHandler handler) { state.page_handler = handler; }

void OutSetDevice(int16_t device) { state.device = device; }
int16_t OutDevice() { return state.device; }

namespace output_internal {

void PrintFormatted(const Formatted& formatted) {
  const std::string& text = formatted.text;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\f' && !(c == '\r' && formatted.tabbed)) continue;
    OutPrintText(std::string_view(text).substr(start, i - start));
    start = i + 1;
    if (c == '\f') {
      OutPrintText("\f");
      state.column = std::max<int16_t>(SetBlock().margin, 0);
      state.row = 0;
    } else {
      Send("\r");
      state.column = 0;
    }
  }
  OutPrintText(std::string_view(text).substr(start));
}

void ClosePrinter() {
  if (Handle() == kStandardPrinter) {
    SubmitJob();
  } else {
    platform::CloseFile(Handle());
    Handle() = kStandardPrinter;
  }
}

}  // namespace output_internal

void OutPrinterResetForTest() {
  if (state.job >= 0) platform::SpoolerDiscard(state.job);
  if (Handle() != kStandardPrinter) platform::CloseFile(Handle());
  state = PrinterState{};
}

}  // namespace zemlak
