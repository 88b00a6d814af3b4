#pragma once
// Shared fixture of the output tests: a fresh runtime with trapped fatal errors, a
// scratch directory as working directory, a headless screen, pictures installed and
// the output module at its start values; helpers to print and to read screen rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/output/output.h"
#include "runtime/output/output_testing.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/table/table_test_support.h"
#include "runtime/ui/picture.h"

namespace zemlak::testing {

class OutputTest : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    ScrInit();
    PicInstallHook();
  }
  void TearDown() override {
    OutResetForTest();
    TableTest::TearDown();
  }
  static int16_t Print(std::string_view items, std::vector<OutValue> values = {}) {
    return OutQOut(items, values);
  }
  // Screen row `row` as code page 437 text, trailing blanks cut.
  static std::string Row(int row) {
    std::string text;
    for (int col = 0; col < platform::kDisplayColumns; ++col) {
      text += static_cast<char>(platform::Cp437CodeOf(
          platform::DisplayCells()[row * platform::kDisplayColumns + col].character));
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
};

}  // namespace zemlak::testing
