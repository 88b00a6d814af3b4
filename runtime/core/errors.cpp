#include "runtime/core/errors.h"

#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/file.h"
#include "runtime/core/start.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr std::string_view kBannerText = "Qyb Laufzeitfehler! Fehlercode ist ";
constexpr std::string_view kEndText = "Programm beendet.";

void WriteToStandardError(std::string_view text, bool new_row);

struct ErrorState {
  RuntimeError status = RuntimeError::kNone;
  uint16_t depth = 0;
  RtErrorHandler handler = nullptr;
  RtBannerWriter writer = WriteToStandardError;
  bool trap = false;
  bool line_open = false;  // standard error: a banner line waits for its end
};
ErrorState state;

// Rows are lines of standard error, the texts code page 437 shown as UTF-8.
void WriteToStandardError(std::string_view text, bool new_row) {
  if (new_row && state.line_open) platform::WriteStandardError("\n");
  platform::WriteStandardError(platform::Cp437ToUtf8(text));
  state.line_open = true;
}

// Codes whose cause lies in a file the user can look at.
bool IsFileError(RuntimeError code) {
  switch (code) {
    case RuntimeError::kOpenFailed:
    case RuntimeError::kMemoMissing:
    case RuntimeError::kNotATable:
    case RuntimeError::kTruncateFailed:
    case RuntimeError::kWriteFailed:
    case RuntimeError::kReadFailed:
    case RuntimeError::kSeekFailed:
    case RuntimeError::kReadOnly:
    case RuntimeError::kFileLockFailed: return true;
    default: return false;
  }
}

}  // namespace

RuntimeError RtStatus() { return state.status; }
void RtSetStatus(RuntimeError code) { state.status = code; }
uint16_t RtErrorDepth() { return state.depth; }
void RtSetErrorHandler(RtErrorHandler handler) { state.handler = handler; }
void RtSetBannerWriter(RtBannerWriter writer) {
  state.writer = writer ? writer : WriteToStandardError;
}

std::string RtReasonLine(RuntimeError code) {
  const FileFailure& failure = FileLastFailure();
  if (!IsFileError(code) || failure.fault == FileFault::kNone) return {};
  std::string line = "Datei " + failure.name + ": ";
  if (failure.name.empty()) line.clear();
  line += RtFileFaultText(failure.fault, ErrorLanguage::kGerman);
  if (!failure.detail.empty()) line += " (" + failure.detail + ")";
  return line;
}

void RtBanner(RuntimeError code) {
  state.writer(kBannerText, true);
  state.writer(std::to_string(ErrorNumber(code)), false);
  state.writer(kEndText, true);
  const std::string reason = RtReasonLine(code);
  if (!reason.empty()) state.writer(platform::Cp437FromUtf8(reason), true);
  // The last banner line on standard error ends its line, so that whatever follows
  // (the shell's prompt) starts on a line of its own.
  if (state.writer == WriteToStandardError && state.line_open) {
    platform::WriteStandardError("\n");
    state.line_open = false;
  }
}

void RtError(RuntimeError code) {
  if (state.trap) throw RtFatalForTest{code};
  // A fatal error during the end of another one ends the process at once.
  if (state.depth != 0) {
    const uint16_t number = ErrorNumber(code);
    platform::ProcessExitNow(number % 256 == 0 ? 1 : number % 256);
  }
  ++state.depth;
  if (state.handler) {
    state.status = code;
    state.handler(code);
  } else {
    RtBanner(code);
  }
  RtQuit();
}

int RtSignal(RuntimeError code) {
  if (state.handler) {
    state.status = code;
    state.handler(code);
  }
  return 0;
}

void RtErrorResetForTest() {
  state.depth = 0;
  state.status = RuntimeError::kNone;
}

void RtTrapFatalForTest(bool on) {
  state.trap = on;
  state.depth = 0;
  state.status = RuntimeError::kNone;
}

}  // namespace zemlak
