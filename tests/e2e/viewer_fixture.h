#pragma once
// The whole viewer in-process on the headless screen: a table named as on the command
// line, scripted keys, screen snapshots taken by a spare hot key (F2) wherever the
// program waits for a key (grid, menus, input forms, dialogs), and the table file
// read back after the program's end.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/app_testing.h"
#include "app/viewer.h"
#include "runtime/core/start_testing.h"
#include "runtime/input/hotkey.h"
#include "runtime/input/keyboard.h"
#include "runtime/output/output_testing.h"
#include "runtime/screen/video.h"
#include "runtime/table/navigation.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {

constexpr RawKey kSnap = kKeyF1 + 1;  // F2: no binding of the viewer's own
constexpr RawKey kF3 = kKeyF1 + 2;
constexpr RawKey kF4 = kKeyF1 + 3;
constexpr RawKey kF6 = kKeyF1 + 5;
constexpr RawKey kF9 = kKeyF1 + 8;
constexpr RawKey kCtrlY = 25;

using Screen = std::array<std::string, 25>;
struct Shot {
  Screen screen;                  // text, code page 437
  std::vector<uint8_t> attributes;  // 25 x 80, row by row
  uint32_t rec_no;
  uint32_t rec_count;
  uint32_t bells;  // bells rung so far
  uint16_t cursor_row, cursor_col;  // where the hardware cursor stands
  std::vector<uint8_t> file;  // the watched file as it stands on disk at that moment
};
inline std::vector<Shot> g_shots;
inline std::string g_watched_file;  // "" for none

inline int16_t TakeShot() {
  Shot shot;
  for (int r = 0; r < 25; ++r) shot.screen[static_cast<std::size_t>(r)] = TextAt(r, 0, 80);
  for (int r = 0; r < 25; ++r) {
    for (int c = 0; c < 80; ++c) shot.attributes.push_back(CellAt(r, c).attribute);
  }
  shot.rec_no = DbRecNo();
  shot.rec_count = DbRecCount();
  shot.bells = OutBellCountForTest();
  shot.cursor_row = ScrBiosCursorRow();
  shot.cursor_col = ScrBiosCursorCol();
  if (!g_watched_file.empty()) shot.file = ReadBytes(g_watched_file);
  g_shots.push_back(shot);
  return 0;
}

class ViewerHeadlessTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    AppResetForTest();
    g_shots.clear();
    g_watched_file.clear();
    KbdSetKey(KbdToInkey(kSnap), TakeShot);
  }
  // Runs the viewer on `table` with the keys; Esc leaves the grid, Esc in the picker
  // ends the program.
  void RunViewer(const std::string& table, std::initializer_list<RawKey> keys) {
    RunViewer(table, std::vector<RawKey>(keys));
  }
  void RunViewer(const std::string& table, const std::vector<RawKey>& keys) {
    for (RawKey k : keys) Type({k});
    Type({kKeyEsc, kSnap, kKeyEsc});
    EXPECT_THROW(ViewerLoop(table.c_str()), RtQuitForTest);
  }
  // A fresh runtime, screen and scratch directory, for the next row of a table.
  void Fresh() {
    TearDown();
    SetUp();
  }
  // ZAHLEN.DBF: NR N4 (the record number), NAME C10; `count` records.
  std::string WriteNumbers(int count) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 4}, {"NAME", 'C', 10}};
    for (int i = 1; i <= count; ++i) {
      char record[40];
      std::snprintf(record, sizeof record, " %4dZeile %-4d", i, i);
      spec.records.push_back(record);
    }
    return Write("ZAHLEN.DBF", spec);
  }
  static int Number(const Screen& s, int row) {
    return std::atoi(s[static_cast<std::size_t>(row)].substr(1, 4).c_str());
  }
  // The keys that type `text`.
  static std::vector<RawKey> Keys(std::string_view text) {
    std::vector<RawKey> keys;
    for (char c : text) keys.push_back(static_cast<RawKey>(static_cast<uint8_t>(c)));
    return keys;
  }
  // The key lists one after the other.
  static std::vector<RawKey> Join(std::initializer_list<std::vector<RawKey>> parts) {
    std::vector<RawKey> keys;
    for (const std::vector<RawKey>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
    return keys;
  }
  static uint8_t Attribute(const Shot& shot, int row, int col) {
    return shot.attributes[static_cast<std::size_t>(row * 80 + col)];
  }
};

}  // namespace zemlak::testing
