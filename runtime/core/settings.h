#pragma once
// The settings block: the runtime's global switches and values (what SET commands
// change), with their start values. One instance, alive for the whole run.
#include <cstdint>
#include <string>

namespace zemlak {

struct Settings {
  bool bell = true;          // refused keys and a full typeahead queue ring the bell
  bool confirm = false;      // a filled input field waits for Enter
  bool delimiters = false;   // input fields are shown between delimiters
  bool century = false;      // four-digit years in displayed dates
  int16_t date_format = 1;   // date format 0..10; 1 is day.month.year
  int16_t decimals = 2;      // decimals of numbers shown without a picture
  int16_t number_width = 10; // width of a number shown or edited without a picture
  bool fixed = false;        // decimals also govern default masks and console output
  char decimal_point = '.';
  char thousands_separator = ',';
  std::string credit_mark = " H";
  std::string debit_mark = " S";
  bool exact = false;        // comparison rule for texts of different length
  bool deleted = false;      // records marked deleted are passed over
  bool exclusive = true;     // tables are opened for exclusive use
  double lock_wait = 0;      // seconds a shared table's access lock waits; 0: no bound
  bool softseek = false;     // a seek for a missing key stops at the next greater key
  int16_t memo_width = 50;   // line length of memo lines
  uint8_t default_drive = 0; // 0: none; never set on Linux
  std::string path_list;     // directories separated by ";"; empty: none
  int16_t margin = 0;        // left margin of printer output
};

// The one settings block. Changes are visible to every module at once.
Settings& SetBlock();

// CLEAR: 0 window, input fields, prompts and typeahead; 2 input fields (restoring
// the pushed list); 4 window, then as 2; 5 typeahead; 6 menu prompts; 7 window.
// Each part runs only once its owning module has registered it. Returns 0.
int SetClear(int16_t variant);

// What SetClear reaches in the modules above the core; each module registers its
// own operation when it starts.
enum class ClearTarget { kWindow, kGets, kPrompts, kTypeahead };
void SetRegisterClear(ClearTarget target, void (*operation)());

}  // namespace zemlak
