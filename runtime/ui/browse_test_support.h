#pragma once
// Fixture of the browser tests: the hook that records what each key left on the
// screen, and small tables (numbered, wide, zero-padded) opened for a browse.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/screen/color.h"
#include "runtime/table/navigation.h"
#include "runtime/table/work_area.h"
#include "runtime/ui/browse.h"
#include "runtime/ui/ui_test_support.h"

namespace zemlak::testing {

using namespace std::string_literals;

using Screen = std::array<std::string, 25>;

// What the hook saw after each key: the key, the record and the screen.
struct Seen {
  KeyCode key;
  uint32_t rec_no;
  Screen screen;
  uint16_t cursor_col;  // where the last drawing put the cursor
  Screen utf8;          // the screen again, as UTF-8
};
inline std::vector<Seen> g_seen;

inline Screen Snapshot() {
  Screen s;
  for (int r = 0; r < 25; ++r) s[static_cast<std::size_t>(r)] = TextAt(r, 0, 80);
  return s;
}

inline Screen SnapshotUtf8() {
  Screen s;
  for (int r = 0; r < 25; ++r) s[static_cast<std::size_t>(r)] = Utf8At(r, 0, 80);
  return s;
}

inline void RecordingHook(KeyCode key) {
  g_seen.push_back(
      {key, DbRecNo(), Snapshot(), platform::DisplayCursorColumn(), SnapshotUtf8()});
}

// The record number shown in a data row of the NUMMERN table (its first column).
inline int ShownNumber(const Screen& s, int screen_row) {
  return std::atoi(s[static_cast<std::size_t>(screen_row)].substr(1, 5).c_str());
}

class BrowseTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_seen.clear();
    UiDbEditSetHook(RecordingHook);
    ScrSetColor("W/B, W+/R, W+/B");
  }
  // NUMMERN.DBF: NR N5 (the record number), NAME C12, DATUM D; `count` records.
  void OpenNumbers(int count) {
    TableSpec spec;
    spec.fields = {{"NR", 'N', 5}, {"NAME", 'C', 12}, {"DATUM", 'D', 8}};
    for (int i = 1; i <= count; ++i) {
      char record[40];
      std::snprintf(record, sizeof record, " %5dName %-7d2026%02d%02d", i, i, i % 12 + 1,
                    i % 28 + 1);
      spec.records.push_back(record);
    }
    DbOpen(Write("NUMMERN.DBF", spec));
  }
  // BREIT.DBF: five C20 fields A..E, so the rows are wider than the grid.
  void OpenWide() {
    TableSpec spec;
    for (char f : std::string_view("ABCDE")) spec.fields.push_back({std::string(1, f), 'C', 20});
    std::string record = " ";
    for (char f : std::string_view("abcde")) record += std::string(20, f);
    spec.records = {record, record};
    DbOpen(Write("BREIT.DBF", spec));
  }
  // NULLEN.DBF: NAME C8, ORT C6, DATUM D, written by a tool that pads with zero bytes;
  // two records. Returns its path.
  std::string OpenZeroPadded() {
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 8}, {"ORT", 'C', 6}, {"DATUM", 'D', 8}};
    spec.records = {" Meier\0\0\0Bonn\0\0"s + "20240305", " Schulz\0\0\0\0\0\0\0\0"s + "19991231"};
    const std::string path = Write("NULLEN.DBF", spec);
    DbOpen(path);
    return path;
  }
  // A grid row of NULLEN.DBF: the three cells, each with its separator.
  static std::string GridRow(std::string_view name, std::string_view town, std::string_view date) {
    return std::string(name) + '\xB3' + std::string(town) + '\xB3' + std::string(date) + '\xB3';
  }
  // Runs the application's browse with the keys, Esc appended.
  int32_t Browse(std::initializer_list<RawKey> keys) {
    Type(keys);
    Type({kKeyEsc});
    return UiDbEdit(1, 0, 23, 79);
  }
  static int Ch(char c) { return static_cast<uint8_t>(c); }
};

}  // namespace zemlak::testing
