#include "runtime/core/errors.h"

#include <cstdio>
#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/start.h"
#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

void WriteToStandardError(std::string_view text, bool new_row) {
  if (new_row) std::fputc('\n', stderr);
  std::fwrite(text.data(), 1, text.size(), stderr);
  if (text == "Programm beendet.") std::fputc('\n', stderr);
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
  state.writer("Qyb Laufzeitfehler! Fehlercode ist ", true);
  state.writer(std::to_string(code), false);
  state.writer("Programm beendet.", true);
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
