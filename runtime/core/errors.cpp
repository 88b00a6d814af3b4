#include "runtime/core/errors.h"

#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/start.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr std::string_view kBannerText = "Qyb Laufzeitfehler! Fehlercode ist ";
constexpr std::string_view kEndText = "Programm beendet.";

// Rows are lines of standard error; the last banner line ends its line, so that
// whatever follows (the shell's prompt) starts on a line of its own.
void WriteToStandardError(std::string_view text, bool new_row) {
  if (new_row) platform::WriteStandardError("\n");
  platform::WriteStandardError(text);
  if (text == kEndText) platform::WriteStandardError("\n");
}

struct ErrorState {
  RuntimeError status = RuntimeError::kNone;
  uint16_t depth = 0;
  RtErrorHandler handler = nullptr;
  RtBannerWriter writer = WriteToStandardError;
  bool trap = false;
};
ErrorState state;

}  // namespace

RuntimeError RtStatus() { return state.status; }
void RtSetStatus(RuntimeError code) { state.status = code; }
uint16_t RtErrorDepth() { return state.depth; }
void RtSetErrorHandler(RtErrorHandler handler) { state.handler = handler; }
void RtSetBannerWriter(RtBannerWriter writer) {
  state.writer = writer ? writer : WriteToStandardError;
}

void RtBanner(RuntimeError code) {
  state.writer(kBannerText, true);
  state.writer(std::to_string(ErrorNumber(code)), false);
  state.writer(kEndText, true);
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
