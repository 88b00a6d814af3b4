#pragma once
// Test support for the screen: a fresh runtime and headless screen per test, and an
// expected-screen model that renders like the display's text and attribute dumps.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "runtime/core/errors.h"
#include "runtime/core/errors_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"
#include "runtime/runtime_testing.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/screen/window.h"

namespace zemlak {

inline constexpr int kRows = platform::kDisplayRows;
inline constexpr int kColumns = platform::kDisplayColumns;

// The screen a test expects: code page 437 characters and attributes per cell.
class ScreenModel {
 public:
  ScreenModel() {
    for (auto& row : cells_) row.fill(Cell{});
  }
  // Puts code page 437 `text` from (row, column) on, without wrapping.
  ScreenModel& Put(int row, int column, std::string_view text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      cells_[row][column + i] =
          Cell{platform::Cp437ToUnicode(static_cast<uint8_t>(text[i])), attribute};
    }
    return *this;
  }
  ScreenModel& Fill(int top, int left, int bottom, int right, char ch, uint8_t attribute) {
    for (int r = top; r <= bottom; ++r) {
      for (int c = left; c <= right; ++c) {
        cells_[r][c] = Cell{platform::Cp437ToUnicode(static_cast<uint8_t>(ch)), attribute};
      }
    }
    return *this;
  }
  ScreenModel& SetAttribute(int row, int column, uint8_t attribute) {
    cells_[row][column].attribute = attribute;
    return *this;
  }
  Cell At(int row, int column) const { return cells_[row][column]; }
  // The same layout as platform::DisplayDumpText / DisplayDumpAttributes.
  std::string Text() const {
    std::string out;
    for (const auto& row : cells_) {
      for (const Cell& c : row) platform::AppendUtf8(out, c.character);
      out += "\n";
    }
    return out;
  }
  std::string Attributes() const {
    static constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    for (const auto& row : cells_) {
      for (const Cell& c : row) {
        out += kHex[c.attribute >> 4];
        out += kHex[c.attribute & 0x0F];
      }
      out += "\n";
    }
    return out;
  }

 private:
  std::array<std::array<Cell, kColumns>, kRows> cells_;
};

// Compares the whole screen, text and attributes.
inline void ExpectScreen(const ScreenModel& expected) {
  EXPECT_EQ(expected.Text(), platform::DisplayDumpText());
  EXPECT_EQ(expected.Attributes(), platform::DisplayDumpAttributes());
}

// Records the codes signalled to the error handler.
inline std::vector<RuntimeError>& SignalledCodes() {
  static std::vector<RuntimeError> codes;
  return codes;
}

class ScreenTest : public ::testing::Test {
 protected:
  static constexpr uint32_t kBudget = 4u << 20;
  void SetUp() override {
    RuntimeResetForTest(kBudget);
    RtTrapFatalForTest(true);
    ScrInit();
    SignalledCodes().clear();
    RtSetErrorHandler([](RuntimeError code) { SignalledCodes().push_back(code); });
  }
  void TearDown() override {
    RtSetErrorHandler(nullptr);
    RtTrapFatalForTest(false);
  }
};

}  // namespace zemlak
