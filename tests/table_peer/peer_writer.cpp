// Writes into a table through the table engine, for the peer test to read back with
// an independent DBF library: `peer_writer edit TABLE` appends two records, fills every
// field type (memo texts included) and marks the first record deleted;
// `peer_writer pack TABLE` packs the table.
#include <cstdio>
#include <string_view>

#include "runtime/runtime.h"

namespace {

using namespace zemlak;

void Edit() {
  DbMemoInit();
  DbAppendBlank();
  DbReplace("NAME",
            "Gr\x94\xE1"
            "er & S\x94hne");
  DbReplace("ORT", "M\x81nchen");
  DbReplace("BETRAG", -1234.567);
  DbReplace("DATUM", "20240229");
  DbReplace("AKTIV", true);
  DbMemoStore("NOTIZ", std::string(700, 'x') + "\r\n\x84\x94\x81", 0);
  DbAppendBlank();
  DbReplace("NAME", "Leer");
  DbReplace("BETRAG", 0.0);
  DbReplace("AKTIV", false);
  DbGoTo(1);
  DbMemoStore("NOTIZ", "kurz", DbMemoBlocks(DbMemoText("NOTIZ").size()));
  DbDelete(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: peer_writer edit|pack TABLE\n", stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  RtStart(0, 16384);
  DbOpen(argv[2], true);
  if (command == "edit") {
    Edit();
  } else if (command == "pack") {
    DbPack();
  } else {
    RtSetStatus(RuntimeError::kOpenFailed);
  }
  DbCloseAll();
  RtQuit();
}
