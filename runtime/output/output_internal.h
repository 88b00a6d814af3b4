#pragma once
// What the units of the output module share: the formatted text of an item string,
// the printer's branch of ? output, and the orderly end of the output files.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/output/output.h"

namespace zemlak::output_internal {

// A memo field whose further lines follow the text, from byte `offset` of its memo.
struct PendingMemo {
  std::string_view ref;
  int32_t offset = 0;
};

// An item string's text: `tabbed` when a tab item put the margin's blanks into it.
struct Formatted {
  std::string text;
  bool tabbed = false;
  std::vector<PendingMemo> memos;
};

// Formats `items` with `values` (see OutQOut). Raises kNoField for an "x" naming no field.
Formatted Format(std::string_view items, std::span<const OutValue> values);

// The printer's part of ? output, character by character through OutPrintText: a
// form feed leaves the column at the margin and the row at 0; a carriage return in a
// tabbed text is printed bare with column 0 (the tab gave the margin already).
void PrintFormatted(const Formatted& formatted);

// Registers the end step that closes the alternate and extra files and the printer.
void RegisterEnd();
// The printer's part of the end: closes its file or hands its job to the spooler.
void ClosePrinter();

}  // namespace zemlak::output_internal
