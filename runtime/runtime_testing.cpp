/*
 * Runs the module resets in one fixed sequence, settings and core first and the layers that build
 * on them after; budget_bytes reaches only the core reset.
 */
#include "runtime/runtime_testing.h"

#include "runtime/core/settings_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/input/input_testing.h"
#include "runtime/output/output.h"
#include "runtime/output/output_testing.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/table/locking.h"
#include "runtime/table/table_testing.h"
#include "runtime/ui/memo_edit_testing.h"
#include "runtime/ui/ui_testing.h"
#include "runtime/values/value_testing.h"

namespace zemlak {

void RuntimeResetForTest(uint64_t budget_bytes) {
  SetResetForTest();
  // Has to precede RtResetForTest, whose RtStart runs the start step registered here.
  DbInit();
  RtResetForTest(budget_bytes);
  ValResetForTest();
  DbResetForTest();
  ScrForgetForTest();
  OutResetForTest();
  OutInit();
  InputResetForTest();
  GetReadResetForTest();
  BrowseResetForTest();
  MemoEditResetForTest();
}

}  // namespace zemlak
