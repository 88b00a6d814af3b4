#pragma once
// The application's variables, alive for the whole run and shared by the program
// flow, the browse commands and the record commands. One instance; nothing here
// touches the runtime.
#include <cstdint>
#include <string>
#include <vector>

namespace zemlak {

struct ViewerState {
  std::string table_name;       // TableName: kept exactly as normalised, trailing blanks too
  bool has_memo_field = false;  // HasMemoField: the open table has a field of type "M"
  std::string memo_field_name;  // MemoFieldName: the last memo field in field order
  std::string search_text;      // SearchText: as the search dialog left it
  std::string search_field;     // SearchField: as the search dialog left it
  int32_t last_answer = 0;      // LastAnswer: 0 Esc, 1 Ja, 2 Nein; the next question starts on it
  std::string saved_color;      // SavedColor: the colours before a record command's window
  std::vector<std::string> first_indexes;  // index files the first table opens with
  std::string indexed_table;    // that table as the first pass opened it, "" before
  std::string code_page;        // the --codepage name for every table; empty: none given
  bool memo_open = false;       // F6's memo editor is running (F1 then shows its keys)
  bool no_mouse = false;        // --no-mouse: the terminal's mouse reporting is never touched
  std::vector<std::string> pending_notices;  // notices for the grid's next key (shared tables)
  uint16_t frame_rows = 0;      // the screen size the frame lines were drawn for
  uint16_t frame_columns = 0;
};

// The one instance.
ViewerState& App();

}  // namespace zemlak
