#pragma once
// GET and READ: input fields on the current window, bound to a field of the current
// record or to a program variable, shown and edited through a picture. Owns the
// active GET list (and the stack of lists pushed by READs nested in hot keys), the
// READ level, the current GET, the Updated flag, ReadExitCode and InsertMode. GET
// items live on the runtime heap. Keys come from KbdGetKey only, so hot keys run
// inside a READ; nothing here waits any other way.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/core/heap.h"
#include "runtime/input/keyboard.h"
#include "runtime/values/code_page.h"
#include "runtime/values/value.h"

namespace zemlak {

// Validation (VALID) and precondition (WHEN): 0 false, anything else true.
using GetCheck = int16_t (*)();

// The target of a GET: a field name of the current work area (optionally with
// "alias->"), or a variable: text for C, date text (YYYYMMDD or 8 blanks) for D,
// 16-bit logical for L, 32-bit integer for I, double for N. The variable must
// outlive every READ of the GET.
using GetTarget = std::variant<std::string_view, std::string*, int16_t*, int32_t*, double*>;

// The option arguments of UiGet; each given member stands for its option bit.
struct GetOptions {
  std::optional<std::string_view> tmpl;       // template part (may be a combined "@F TTT")
  std::optional<std::string_view> functions;  // function letters without '@'
  std::optional<std::string_view> color;      // colour string; else the window's enhanced
  std::optional<double> range_low;            // range: both or neither
  std::optional<double> range_high;
  GetCheck valid = nullptr;                       // asked when the field is left
  GetCheck when = nullptr;                        // asked before the field is entered by moving
  std::optional<std::string_view> message;        // shown on the window's last row while editing
  std::optional<std::string_view> error_message;  // shown when the validation fails
  std::optional<std::string_view> memo_window;    // memo GETs only
  bool memo_auto_open = false;                    // memo GETs only, with memo_window
  // A cell of the table browser: typing stops at the field's end (a character that
  // does not fit rings the bell and is dropped), and a key bound to a hot key ends
  // the READ as Enter would (the edit stored, or refused with the bell when it cannot
  // be) before it runs: it is LASTKEY afterwards, for the caller to hand back.
  bool cell = false;
  // A C variable: the code page its text is in (UTF-8 takes every character that can be
  // typed); 437 when not given. Fields are in their table's code page.
  std::optional<CodePage> code_page;
};

// One pending input field.
struct GetItem {
  int16_t row = 0;  // relative to the current window
  int16_t col = 0;
  uint16_t seq = 0;           // 1, 2, ... within its list
  uint16_t scroll_width = 0;  // S width of the picture, 0 when none
  int16_t level = 0;          // READ level at creation
  char kind = 'V';            // 'F' field, 'V' variable
  ValueType type = ValueType::kText;
  RtString field;  // kind 'F': the field reference
  std::variant<std::monostate, std::string*, int16_t*, int32_t*, double*> variable;
  RtChars text;   // the edit text, one character a position
  CodePage code_page = CodePage::k437;  // of a variable (GetOptions::code_page)
  RtString tmpl;
  RtString functions;  // whole; the edit uses PicEditFunctions of it
  uint8_t color = 0;
  std::optional<RtString> error_message;
  std::optional<RtString> message;
  GetCheck valid = nullptr;
  GetCheck when = nullptr;
  bool has_range = false;
  double range_low = 0;
  double range_high = 0;
  std::optional<RtString> memo_window;
  bool memo_auto_open = false;
  bool cell = false;  // GetOptions::cell
  GetItem* prev = nullptr;  // the list in creation order
  GetItem* next = nullptr;
};

// ReadExitCode values: the key that ended the last field edit, plus kReadUpdated when
// a value was changed; exactly kReadUpdated when the user typed past the field's end.
inline constexpr uint16_t kReadRight = 1;
inline constexpr uint16_t kReadHome = 2;
inline constexpr uint16_t kReadEnd = 3;
inline constexpr uint16_t kReadUp = 4;
inline constexpr uint16_t kReadDown = 5;
inline constexpr uint16_t kReadPgUp = 6;
inline constexpr uint16_t kReadPgDn = 7;
inline constexpr uint16_t kReadCtrlLeft = 8;
inline constexpr uint16_t kReadCtrlRight = 9;
inline constexpr uint16_t kReadEsc = 12;
inline constexpr uint16_t kReadCtrlW = 14;  // Ctrl-W and Ctrl-End
inline constexpr uint16_t kReadOther = 15;
inline constexpr uint16_t kReadEnter = 16;
inline constexpr uint16_t kReadCtrlHome = 33;
inline constexpr uint16_t kReadCtrlPgUp = 34;
inline constexpr uint16_t kReadCtrlPgDn = 35;
inline constexpr uint16_t kReadUpdated = 256;

// GET: creates an input field at (row, col) of the current window (row < 0: the
// cursor row; col < 0: the cursor column + 1) and shows its value. `kind` is 'F'
// (target: a field name) or the variable's type letter C, D, I, L, N (target: the
// matching pointer). A missing field raises kNoField; heap exhaustion the heap's error.
// Starts a new list (pushing the active one) when there is no GET yet or the newest
// belongs to an outer, still running READ. Returns 0.
int UiGet(int32_t row, int32_t col, char kind, const GetTarget& target,
          const GetOptions& options = {});
// READ: edits the active GETs until a key accepts or abandons the READ; every field
// edit not ended by Esc writes its value back. keep = false releases the GETs after
// it and pops the list stack; true keeps them for the next READ. Returns 0; the
// outcome is in KbdLastKey, UiUpdated and ReadExitCode. A memo GET without a memo GET
// handler raises kNoMemoHandler.
int UiRead(bool keep = false);
// CLEAR GETS: releases every GET of the active list.
void UiClearGets();
// UPDATED(): a value was changed by the last READ.
bool UiUpdated();
// The code of the key that ended the last field edit (table above).
uint16_t ReadExitCode();
// Insert (true, the start value) or overwrite; Ins toggles it and it outlives READs.
bool InsertMode();
// The GET being edited while a READ runs, else nullptr. A hot key that clears the GETs
// of the running READ ends that READ as if Esc had been pressed.
const GetItem* ReadCurrentGet();
// The field name of the GET being edited (empty for variables and outside a READ).
std::string_view ReadVarName();

// The memo GET handler of the memo layer: edits a GET of type M and returns the key
// that ended it as the field editor does. `entered` is true when the READ has just
// moved to it from another GET. nullptr removes it.
using MemoGetHandler = RawKey (*)(GetItem& get, bool entered);
void UiSetMemoGetHandler(MemoGetHandler handler);

}  // namespace zemlak
