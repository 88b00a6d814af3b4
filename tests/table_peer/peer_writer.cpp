// Writes into a table through the table engine, for the peer test to read back with
// an independent DBF library: `peer_writer edit TABLE` appends two records, fills every
// field type (memo texts included) and marks the first record deleted;
// `peer_writer pack TABLE` packs the table; `peer_writer memo TABLE` types into the memo
// editor on a headless screen: a long text behind record 1's memo, a new memo for record 2.
#include <cstdio>
#include <string_view>

#include "runtime/platform/display.h"
#include "runtime/platform/key_source.h"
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

void PressKey(RawKey key) {
  const auto word = static_cast<platform::KeyWord>(key < 256 ? key : (key - 256) << 8);
  platform::KeyScriptPush({platform::KeyEventKind::kKey, word});
}

void TypeText(std::string_view text) {
  for (char c : text) PressKey(static_cast<uint8_t>(c));
}

// The sentence typed six times behind record 1's memo (code page 437, 100 characters).
constexpr std::string_view kSentence =
    "Gr\x81\xE1" "e an alle Kunden: Lieferung \x81" "ber M\x81nchen, Zahlung sp\x84testens "
    "zum Monatsende, bitte.";

void MemoEdit() {
  DbMemoInit();
  SetBlock().memo_width = 70;
  platform::DisplayForceHeadless(false);
  KbdInit();
  ScrInit();
  DbGoTo(1);
  PressKey(kKeyCtrlPgDn);
  PressKey(kKeyEnd);
  PressKey(kKeyEnter);
  for (int i = 0; i < 6; ++i) TypeText(kSentence);
  PressKey(kKeyCtrlW);
  UiMemoEdit(10, 2, 22, 77, "NOTIZ", 1);
  UiMemoEditEnd();
  DbGoTo(2);
  TypeText("Wei\xE1: neu");
  PressKey(kKeyCtrlW);
  UiMemoEdit(10, 2, 22, 77, "NOTIZ", 1);
  UiMemoEditEnd();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: peer_writer edit|pack TABLE\n", stderr);
    return 2;
  }
  const std::string_view command = argv[1];
  DbInit();
  RtStart(0, 16384);
  DbOpen(argv[2], true);
  if (command == "edit") {
    Edit();
  } else if (command == "memo") {
    MemoEdit();
  } else if (command == "pack") {
    DbPack();
  } else {
    RtSetStatus(RuntimeError::kOpenFailed);
  }
  DbCloseAll();
  RtQuit();
}
