#pragma once
// A fixture for index tests: one table T.DBF with a character field NAME (6) and a
// numeric field NUM (5), and its index T.NDX keyed on NAME (or NUM).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/table/fields.h"
#include "runtime/table/ndx.h"
#include "runtime/table/ndx_files_test_support.h"
#include "runtime/table/table_test_support.h"
#include "runtime/table/work_area.h"

namespace zemlak::testing {

class NdxTest : public TableTest {
 protected:
  // Writes T.DBF with `names` (a leading '*' marks the record deleted; NUM holds the
  // record number) and T.NDX as `ndx` describes, holding every record's key (NAME, or
  // NUM for a numeric index; the first of equal keys in a unique one) unless `empty`.
  void WriteFiles(const std::vector<std::string>& names, const NdxSpec& ndx = {},
                  bool empty = false) {
    TableSpec spec;
    spec.fields = {{"NAME", 'C', 6}, {"NUM", 'N', 5}};
    std::vector<std::pair<std::string, uint32_t>> entries;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string name = names[i];
      const bool marked = !name.empty() && name[0] == '*';
      if (marked) name.erase(0, 1);
      name.resize(6, ' ');
      std::string num = std::to_string(i + 1);
      spec.records.push_back(std::string(marked ? "*" : " ") + name + std::string(5 - num.size(), ' ') + num);
      std::string key = name;
      if (ndx.numeric) {
        const double value = static_cast<double>(i + 1);
        key.assign(reinterpret_cast<const char*>(&value), 8);
      }
      entries.emplace_back(key, static_cast<uint32_t>(i + 1));
    }
    // Numeric keys are the record numbers, already in order.
    if (!ndx.numeric) std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (ndx.unique) {
      entries.erase(std::unique(entries.begin(), entries.end(),
                                [](const auto& a, const auto& b) { return a.first == b.first; }),
                    entries.end());
    }
    if (empty) entries.clear();
    Write("T.DBF", spec);
    WriteBytes(Path("T.NDX"), BuildNdx(ndx, entries));
  }
  // Opens T.DBF with T.NDX keyed on NAME (or on NUM as a number).
  void Open(bool numeric = false) {
    const IndexSpec spec = numeric ? IndexSpec{"T.NDX", [] { return KeyValue(DbFieldNumber("NUM")); }, 'N'}
                                   : IndexSpec{"T.NDX", [] { return KeyValue(DbFieldGet("NAME")); }, 'C'};
    DbOpen("T.DBF", false, "", std::span(&spec, 1));
  }
  IndexFile& Index() { return *DbCurrent()->indexes.front(); }
  // Opens T.DBF in record order with T.NDX attached as its (not controlling) index.
  void OpenUnordered() {
    DbOpen("T.DBF");
    WorkArea& area = *DbCurrent();
    IndexFile* index = DbOpenIndex(area, "T.NDX", 1, 'C', [] { return KeyValue(DbFieldGet("NAME")); });
    area.indexes.push_back(index);
    area.cache.first_index = &index->cache;
  }
  // The index file as it is on disk after its pages and header were written.
  NdxWalk Walk() {
    IndexFlush(Index());
    return WalkNdx(ReadWhole(Path("T.NDX")));
  }
  // The file's bytes in one read (the model test reads the index after every step).
  static std::vector<uint8_t> ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(static_cast<size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
  }
  // The records in index order, by SKIP from the top.
  std::vector<uint32_t> SkipOrder() {
    std::vector<uint32_t> recs;
    for (DbGoTo(-1); !DbEof(); DbSkip(1)) recs.push_back(DbRecNo());
    return recs;
  }
  static std::vector<uint32_t> Recs(const NdxWalk& walk) {
    std::vector<uint32_t> recs;
    for (const auto& e : walk.entries) recs.push_back(e.second);
    return recs;
  }
};

}  // namespace zemlak::testing
