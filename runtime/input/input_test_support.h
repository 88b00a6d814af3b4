#pragma once
// Shared fixture of the input tests: a fresh runtime with a headless screen, empty
// key queues and an empty key script; helpers to script keys and read the screen.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>

#include "runtime/core/errors_testing.h"
#include "runtime/core/start_testing.h"
#include "runtime/input/input_testing.h"
#include "runtime/input/keyboard.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/display.h"
#include "runtime/platform/key_source.h"
#include "runtime/output/output_testing.h"
#include "runtime/runtime_testing.h"
#include "runtime/screen/screen_testing.h"
#include "runtime/screen/window.h"

namespace zemlak::testing {

// The key word that gives `raw`: a character, or 256 + scan code.
inline platform::KeyWord WordOf(RawKey raw) {
  return raw < 256 ? static_cast<platform::KeyWord>(raw)
                   : static_cast<platform::KeyWord>((raw - 256) << 8);
}

// Types the keys (RawKeys) at the headless key source, in order.
inline void Type(std::span<const RawKey> keys) {
  for (RawKey k : keys) platform::KeyScriptPush({platform::KeyEventKind::kKey, WordOf(k)});
}
inline void Type(std::initializer_list<RawKey> keys) {
  Type(std::span<const RawKey>(keys.begin(), keys.size()));
}

inline void TypeText(std::string_view text) {
  for (char c : text) Type({static_cast<RawKey>(static_cast<uint8_t>(c))});
}

// Types characters as a terminal delivers them: with their key word (kKeyWordNoForm
// where code page 437 lacks them) and the character itself.
inline void TypeChars(std::u32string_view chars) {
  for (char32_t ch : chars) {
    platform::KeyEvent e{platform::KeyEventKind::kKey,
                         platform::KeyWordOfUnicode(ch).value_or(platform::kKeyWordNoForm)};
    e.character = ch;
    platform::KeyScriptPush(e);
  }
}

// A mouse press at screen cell (row, col): flags 0x02 left, 0x08 right.
inline void Click(uint16_t flags, int row, int col) {
  platform::KeyEvent e{platform::KeyEventKind::kMouse};
  e.mouse_flags = flags;
  e.row = row;
  e.col = col;
  platform::KeyScriptPush(e);
}

// Time passes: what is scripted after this is not ready until the program waits.
inline void Pause() { platform::KeyScriptPush({platform::KeyEventKind::kNone}); }

inline Cell CellAt(int row, int col) {
  return platform::DisplayCells()[row * platform::kDisplayColumns + col];
}

// The screen text of `length` cells from (row, col), as UTF-8.
inline std::string Utf8At(int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) platform::AppendUtf8(text, CellAt(row, col + i).character);
  return text;
}

// The screen text of `length` cells from (row, col), in code page 437.
inline std::string TextAt(int row, int col, int length) {
  std::string text;
  for (int i = 0; i < length; ++i) {
    text += static_cast<char>(platform::Cp437CodeOf(CellAt(row, col + i).character));
  }
  return text;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RuntimeResetForTest();
    ScrInit();
    RtTrapQuitForTest(true);
    KbdInit();
  }
  void TearDown() override {
    RtTrapQuitForTest(false);
    platform::KeyScriptClear();
  }
};

}  // namespace zemlak::testing
