// Key echo: a small program of ours on the real terminal session that prints every key
// the keyboard layer delivers as "#<n> <RawKey> <KeyCode>" (mouse keys with " at <row>
// <column>" of the pointer), one per line, so that a test driving it through tmux can
// check each key's codes. It runs until killed.
#include <string>

#include "runtime/runtime.h"

int main() {
  using namespace zemlak;
  RtStart(0, 16384);
  KbdInit();
  ScrInit();
  MouseSet(true);
  const OutValue ready[] = {std::string_view("READY")};
  OutQOut("\nc", ready);
  for (int n = 1;; ++n) {
    const RawKey key = KbdGetKey();
    std::string line =
        "#" + std::to_string(n) + " " + std::to_string(key) + " " + std::to_string(KbdToInkey(key));
    if (key == kKeyMouseLeft || key == kKeyMouseRight) {
      line += " at " + std::to_string(MouseScreenRow()) + " " + std::to_string(MouseScreenCol());
    }
    const OutValue values[] = {std::string_view(line)};
    OutQOut("\nc", values);
  }
}
