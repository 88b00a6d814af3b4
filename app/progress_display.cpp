/*
 * Supplies the runtime's long jobs with a display: a line over the status row for the viewer, or a
 * bar on standard error for the command line. Each is a set of three functions, one that draws,
 * one that is asked whether to stop, and one that cleans up at the end. Choosing a display only
 * installs its set; the job then calls the functions. The line saves the screen at its first
 * drawing and puts it back when the job is done.
 */
#include "app/progress_display.h"

#include <string_view>
#include <vector>

#include "app/browse_commands.h"
#include "runtime/core/message.h"
#include "runtime/input/keyboard.h"
#include "runtime/platform/display.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/color.h"
#include "runtime/screen/saved_screen.h"
#include "runtime/screen/box.h"
#include "runtime/screen/video.h"

namespace zemlak {
namespace {

constexpr std::string_view kLineScreen = "progress";
// The row: the status line, the screen's last (24 on the screen of 25 rows).
int32_t LineRow() { return ScrScreenInfo().rows - 1; }
constexpr int32_t kLineColumn = 42;
constexpr size_t kLineWidth = 37;
constexpr size_t kBarWidth = 30;

// The percentage done, 0..100 (0 when the total is unknown).
uint64_t Percent(uint64_t done, uint64_t total) {
  // Also keeps the division below from dividing by zero.
  if (total == 0) return 0;
  // Rounds down, so 100 appears only when the work is complete: 7 of 9 gives 77. A count past the
  // total stays at 100.
  return done >= total ? 100 : done * 100 / total;
}

std::string_view GermanName(JobKind kind) {
  switch (kind) {
    case JobKind::kSearch: return "Suche";
    case JobKind::kPack: return "Reorganisation";
    case JobKind::kCopy: return "Kopie";
    case JobKind::kIndex: return "Index aufbauen";
    case JobKind::kCheck: return "Pr\x81" "fung";
  }
  return {};
}

// The command line's name of a job, in the user's language.
std::string CommandLineName(JobKind kind) {
  switch (kind) {
    case JobKind::kSearch: return MsgText("searching");
    case JobKind::kPack: return MsgText("packing");
    case JobKind::kCopy: return MsgText("copying");
    case JobKind::kIndex: return MsgText("building index");
    case JobKind::kCheck: return MsgText("checking");
  }
  return {};
}

// Reset by LineDone, so that the next job saves the screen anew.
struct DisplayState {
  bool line_saved = false;  // the status line under the progress line is saved
};
DisplayState state;

void ShowLine(JobKind kind, uint64_t done, uint64_t total, bool cancellable) {
  // Saved at the first drawing only; a later save would take the progress line itself for the
  // background.
  if (!state.line_saved) {
    ScrSaveScreen(kLineScreen);
    state.line_saved = true;
  }
  std::string text = ProgressLineText(kind, done, total, cancellable);
  // Padded so that a shorter text covers a longer one. The longest, "Reorganisation 100 %
  // [Abbruch:ESC]", takes 35 of the 37 columns.
  text.resize(kLineWidth, ' ');
  const std::string colour = ScrSwapColor(ScrIsColor() ? "W+/R" : "N/W");
  ScrSay(LineRow(), kLineColumn, 'C', text);
  ScrSetColor(colour);
  // Brings the line to the display at once, while the job is still running.
  platform::DisplayPresent();
}

// Esc waiting at the key source cancels; other keys stay typed ahead, in order.
bool EscOrEndSignal() {
  if (platform::EndRequested()) return true;
  bool esc = false;
  std::vector<RawKey> kept;
  // Reads up to the first Esc: of a, b, Esc, c the keys a and b are put back after the loop, Esc
  // is used up and c has not been read.
  while (!esc && KbdBiosReady()) {
    const RawKey key = KbdBiosRead();
    if (KbdToInkey(key) == kCodeEsc) {
      esc = true;
    } else {
      kept.push_back(key);
    }
  }
  for (const RawKey key : kept) KbdPutKey(key);
  return esc;
}

void LineDone() {
  // A job may end before anything was drawn; then there is no saved screen to restore.
  if (!state.line_saved) return;
  state.line_saved = false;
  ScrRestoreScreen(kLineScreen);
  ScrReleaseScreen(kLineScreen);
  platform::DisplayPresent();
}

// The carriage return goes back to the start of the line, so each bar overwrites the one before.
// The unnamed flag is not used, as the bar offers no key for cancelling.
void ShowBar(JobKind kind, uint64_t done, uint64_t total, bool) {
  platform::WriteStandardError("\r" + ProgressBarText(kind, done, total));
}

bool EndSignal() { return platform::EndRequested(); }

// Overwrites the bar with blanks and leaves the cursor at the start of the line for the output
// that follows.
void BarDone() { platform::WriteStandardError("\r" + std::string(79, ' ') + "\r"); }

// The hooks are constants that last for the whole run, because the runtime is handed only their
// address.
constexpr RtProgressHook kLine = {ShowLine, EscOrEndSignal, LineDone};
constexpr RtProgressHook kBar = {ShowBar, EndSignal, BarDone};
// Without a terminal on standard error nothing is shown; end signals still cancel.
constexpr RtProgressHook kSilent = {nullptr, EndSignal, nullptr};

}  // namespace

void UseProgressLine() { RtSetProgressHook(&kLine); }

void UseProgressBar() {
  // Redirected error output gets no bar, so logs stay free of carriage returns.
  RtSetProgressHook(platform::ErrorOutputIsTerminal() ? &kBar : &kSilent);
}

std::string ProgressLineText(JobKind kind, uint64_t done, uint64_t total, bool cancellable) {
  std::string text(GermanName(kind));
  text += " " + std::to_string(Percent(done, total)) + " %";
  if (cancellable) text += "  [Abbruch:ESC]";
  return text;
}

std::string ProgressBarText(JobKind kind, uint64_t done, uint64_t total) {
  const uint64_t percent = Percent(done, total);
  // Rounds down like the percentage: 55 % gives 55 * 30 / 100 = 16 signs and 14 dots. Percent
  // never exceeds 100, so the count of dots cannot fall below zero.
  const size_t filled = static_cast<size_t>(percent * kBarWidth / 100);
  std::string text = "zemlak: " + CommandLineName(kind) + " [";
  text += std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  text += std::to_string(percent) + "%";
  return text;
}

}  // namespace zemlak
