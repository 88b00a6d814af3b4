#pragma once
// Whether the bytes a record holds for a field are a value of the field's type as the
// format stores it: the one rule that the check, the repair and the grid's marks
// share. Pure; an empty field (length 0) is always valid.
//   N, F  blanks, or a decimal number: blanks, an optional sign, digits with at most
//         one point (at least one digit), blanks. No exponent, no overflow stars,
//         no zero bytes.
//   D     8 blanks, or YYYYMMDD naming a real day of the years 100 to 9999 (the years
//         the date functions keep as they are).
//   L     one byte: T F Y N J ? or a blank (letters in either case).
//   M     blanks, or a block number: digits with blanks around them.
//   any other type letter (C among them) holds any bytes.
#include <cstdint>
#include <string_view>

namespace zemlak {

[[nodiscard]] bool DbValueValid(char type, std::string_view bytes);
// A deletion flag: blank (live) or '*' (marked).
[[nodiscard]] bool DbFlagValid(uint8_t flag);
// Whether DbValueValid can be false for a field of type `type` (N, F, D, L, M).
[[nodiscard]] bool DbTypeChecked(char type);

}  // namespace zemlak
