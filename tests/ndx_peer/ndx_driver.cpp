// Changes a table with two indexes through the table engine, for the index peer test
// to check the index files with its own reader: `ndx_driver edit DIR SEED` appends,
// replaces, deletes and packs records of DIR/T.DBF (NAME C, AMOUNT N) with the indexes
// DIR/NAME.NDX (on NAME) and DIR/AMOUNT.NDX (on AMOUNT) open; `ndx_driver reindex DIR`
// rebuilds both.
#include <cstdio>
#include <random>
#include <string>

#include "runtime/runtime.h"

namespace {

using namespace zemlak;

std::string RandomName(std::mt19937& random) {
  std::string name;
  const int len = 1 + static_cast<int>(random() % 4);
  for (int i = 0; i < len; ++i) name.push_back(static_cast<char>('A' + random() % 6));
  return name;
}

double RandomAmount(std::mt19937& random) {
  return (static_cast<int>(random() % 100001) - 50000) / 100.0;
}

void Change(std::mt19937& random) {
  DbGoTo(static_cast<int32_t>(1 + random() % DbRecCount()));
  if (random() % 2 == 0) {
    DbReplace("NAME", std::string_view(RandomName(random)));
  } else {
    DbReplace("AMOUNT", RandomAmount(random));
  }
}

void Append(std::mt19937& random) {
  DbAppendBlank();
  DbReplace("NAME", std::string_view(RandomName(random)));
  DbReplace("AMOUNT", RandomAmount(random));
}

void Edit(unsigned seed) {
  std::mt19937 random(seed);
  for (int i = 0; i < 1500; ++i) Append(random);
  for (int i = 0; i < 500; ++i) Change(random);
  for (int i = 0; i < 50; ++i) {
    DbGoTo(static_cast<int32_t>(1 + random() % DbRecCount()));
    DbDelete(1);
  }
  DbPack();
  for (int i = 0; i < 200; ++i) Change(random);
  for (int i = 0; i < 100; ++i) Append(random);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: ndx_driver edit DIR SEED | reindex DIR\n", stderr);
    return 2;
  }
  const std::string command = argv[1];
  const std::string dir = argv[2];
  DbInit();
  RtStart(0, 16384);
  const std::string name_index = dir + "/NAME.NDX";
  const std::string amount_index = dir + "/AMOUNT.NDX";
  const IndexSpec indexes[] = {
      {name_index, [] { return KeyValue(DbFieldGet("NAME")); }, 'C'},
      {amount_index, [] { return KeyValue(DbFieldNumber("AMOUNT")); }, 'N'},
  };
  DbOpen(dir + "/T.DBF", true, "", indexes);
  if (command == "edit" && argc == 4) {
    Edit(static_cast<unsigned>(std::stoul(argv[3])));
  } else if (command == "reindex") {
    DbReindex();
  } else {
    RtSetStatus(RuntimeError::kOpenFailed);
  }
  DbCloseAll();
  RtQuit();
}
