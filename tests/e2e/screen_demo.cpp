// A small program of ours for the end-to-end screen test: a shadowed double-framed
// window with a title, umlauts and colours on a coloured screen, shown until a key
// arrives; then the orderly end, which restores the terminal and leaves the final
// screen's text behind. With the argument "abort" it dies by SIGABRT instead, once
// the screen is shown, so that the crash path of the terminal can be checked.
#include <cstdlib>
#include <string>

#include "runtime/core/start.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/terminal.h"
#include "runtime/screen/box.h"
#include "runtime/screen/color.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

int main(int argc, char** argv) {
  using namespace zemlak;
  const auto cp437 = [](std::string_view utf8) { return platform::Cp437FromUtf8(utf8); };
  RtStart(0, 16384);
  ScrInit();
  ScrSetColor("W/B");
  ScrClear(0, 0, 24, 79);
  ScrSay(0, 0, 'C', std::string_view("ZEMLAK Bildschirmprobe"));
  const std::string title = cp437(" Grüße ");
  WinOpen("probe", 4, 10, 12, 60, kWinOptTitle | kWinOptColor | kWinOptShadow | kWinOptDouble,
          {.title = title, .colors = "GR+/B,W+/R"});
  WinActivate({"probe"});
  ScrSay(1, 2, 'C', std::string_view(cp437("Größe: Äpfel, Öl und Übermaß")));
  ScrSay(3, 2, 'C', std::string_view("Warnung"), {.color = "W+/R"});
  ScrBox(4, 2, 6, 30, "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ");
  ScrSay(5, 4, 'C', std::string_view(cp437("Schlüssel ±5°")));
  WinSetPos(5, 20);
  if (argc > 1 && std::string_view(argv[1]) == "abort") {
    platform::TerminalWaitInput(0);
    std::abort();
  }
  platform::TerminalWaitInput(-1);
  RtQuit();
}
