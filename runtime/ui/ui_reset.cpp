/*
 * Resets three ui units for tests, then installs the picture hook again.
 */
#include "runtime/ui/memo_edit_testing.h"
#include "runtime/ui/picture.h"
#include "runtime/ui/ui_testing.h"

namespace zemlak {

void UiResetForTest() {
  GetReadResetForTest();
  BrowseResetForTest();
  MemoEditResetForTest();
  PicInstallHook();
}

}  // namespace zemlak
