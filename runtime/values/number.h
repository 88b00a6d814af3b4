#pragma once
// Numbers as text: the general formatter for a width and a number of decimals
// (numeric fields, index keys, text export, console output, pictures), the
// whole-number formatter, the whole part of a number, text to number, and the
// default number mask. Pure functions; only NumMask reads the settings block.
// None of them fails: a number that does not fit shows in exponential form or
// as asterisks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zemlak {

// Widths above this are treated as this.
constexpr int kNumMaxWidth = 80;

// `x` right-aligned in exactly min(width, 80) characters with `decimals`
// decimals ("" when width <= 0; negative decimals count as 0). At most 15
// significant digits, rounded half away from zero; decimals are given up before
// integer digits; exponential form "1.23e+08" when the integer part does not
// fit, asterisks when even that does not fit. Infinities and NaN (which no table
// holds) show as asterisks.
std::string NumFormat(double x, int width, int decimals);

// Writes NumFormat(x, field.size(), decimals) into `field` (a numeric field's
// bytes inside a record), without allocating. Nothing outside `field` is touched
// and no terminating zero is written; of a field wider than 80 only the first 80
// bytes are written.
void NumFormatField(std::span<char> field, double x, int decimals);

// The digits of `n` (with "-" when negative), then "." and `decimals` zeros when
// decimals > 0, right-aligned in `width` blanks. Callers give a width that holds
// the whole text; a text that is longer than `width` is returned whole.
std::string NumStr(int32_t n, int width, int decimals);

// The largest whole number not greater than `x`, as a 32-bit integer. Values
// beyond the 32-bit range give the nearest 32-bit limit; NaN gives 0.
int32_t NumInt(double x);

// Reads a number: leading blanks, an optional sign, digits, an optional "." with
// digits and an optional exponent (e or E, optional sign, digits); reading stops
// at the first character that cannot continue the number. No digit gives 0.
// A magnitude beyond the double range gives an infinity, a tiny one 0.
double NumVal(std::string_view text);

// `length` characters "#", with the settings' decimal point character at
// position length - decimals (1-based) when decimals > 0, length > 1 and that
// position lies inside the mask. length <= 0 gives "".
std::string NumMask(int length, int decimals);

}  // namespace zemlak
