/*
 * Connects the ui to the hooks of lower modules; the test reset first clears three units, then
 * runs the same installation again.
 */
#include "runtime/ui/ui_init.h"

#include "runtime/ui/get_internal.h"
#include "runtime/ui/memo_edit.h"
#include "runtime/ui/memo_edit_testing.h"
#include "runtime/ui/picture.h"
#include "runtime/ui/ui_testing.h"

namespace zemlak {

void UiInit() {
  PicInstallHook();
  ReadInstallMenuHook();
  GetInstallFieldReader();
  UiMemoInstallGetHandler();
}

void UiResetForTest() {
  GetReadResetForTest();
  BrowseResetForTest();
  MemoEditResetForTest();
  UiInit();
}

}  // namespace zemlak
