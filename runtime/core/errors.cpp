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
  uint16_t status = 0;
  uint16_t depth = 0;
  RtErrorHandler handler = nullptr;
  RtBannerWriter writer = WriteToStandardError;
  bool trap = false;
};
ErrorState state;

}  // namespace

uint16_t RtStatus() { return state.status; }
void RtSetStatus(uint16_t code) { state.status = code; }
uint16_t RtErrorDepth() { return state.depth; }
void RtSetErrorHandler(RtErrorHandler handler) { state.handler = handler; }
void RtSetBannerWriter(RtBannerWriter writer) {
  state.writer = writer ? writer : WriteToStandardError;
}

void RtBanner(uint16_t code) {
  state.writer(kBannerText, true);
  state.writer(std::to_string(code), false);
  state.writer(kEndText, true);
}

void RtError(uint16_t code) {
  if (state.trap) throw RtFatalForTest{code};
  // A fatal error during the end of another one ends the process at once.
  if (state.depth != 0) platform::ProcessExitNow(code % 256 == 0 ? 1 : code % 256);
  ++state.depth;
  if (state.handler) {
    state.status = code;
    state.handler(code);
  } else {
    RtBanner(code);
  }
  RtQuit();
}

int RtSignal(uint16_t code) {
  if (state.handler) {
    state.status = code;
    state.handler(code);
  }
  return 0;
}

void RtErrorResetForTest() {
  state.depth = 0;
  state.status = 0;
}

void RtTrapFatalForTest(bool on) {
  state.trap = on;
  state.depth = 0;
  state.status = 0;
}

}  // namespace zemlak
