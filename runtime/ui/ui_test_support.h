#pragma once
// Shared fixture of the ui tests: a fresh runtime with trapped fatal errors and quits,
// a scratch directory for tables, a headless 80x25 screen, empty key queues and key
// script, and helpers to script keys and read the screen.
#include <gtest/gtest.h>

#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/input/input_test_support.h"
#include "runtime/input/input_testing.h"
#include "runtime/input/keyboard.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/key_source.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/table/table_test_support.h"
#include "runtime/ui/get_read.h"
#include "runtime/ui/ui_init.h"
#include "runtime/ui/ui_testing.h"

namespace zemlak::testing {

inline GetOptions WithTemplate(std::string_view tmpl) {
  GetOptions options;
  options.tmpl = tmpl;
  return options;
}
inline GetOptions WithFunctions(std::string_view functions) {
  GetOptions options;
  options.functions = functions;
  return options;
}

class UiTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    UiInit();
    ScrInit();
    RtTrapQuitForTest(true);
    KbdInit();
  }
  void TearDown() override {
    RtTrapQuitForTest(false);
    platform::KeyScriptClear();
    TableTest::TearDown();
  }
  // One screen row as text (code page 437), `length` cells from `col`.
  static std::string Row(int row, int col = 0, int length = 80) { return TextAt(row, col, length); }
};

}  // namespace zemlak::testing
