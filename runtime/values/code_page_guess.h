#pragma once
// Which code page a table's texts most likely are in, from the letters their bytes
// form: for a table that does not say (no language driver, no .cpg file). Pure.
#include <optional>
#include <string_view>

#include "runtime/values/code_page.h"

namespace zemlak {

// The code page whose characters make the most plausible text of `sample` (texts of a
// table, fields apart by blanks): UTF-8 where every byte above ASCII belongs to a
// whole UTF-8 sequence; else the single-byte code page under which those bytes are
// most often letters, and form words as its script does (accented Latin letters
// beside ASCII letters, Cyrillic ones among themselves), and least often line
// graphics or bytes it leaves undefined. A tie goes to the first of 437, 850, 1252,
// 1250, 852, 1251. nullopt when the sample holds no byte above ASCII: every code page
// shows it alike.
std::optional<CodePage> CpGuess(std::string_view sample);

}  // namespace zemlak
