#include "runtime/ui/picture.h"
#include "runtime/ui/ui_testing.h"

namespace zemlak {

void UiResetForTest() {
  GetReadResetForTest();
  BrowseResetForTest();
  PicInstallHook();
}

}  // namespace zemlak
