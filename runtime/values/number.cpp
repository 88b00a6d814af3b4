#include "runtime/values/number.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "runtime/core/settings.h"

namespace zemlak {
namespace {

constexpr int kSignificant = 15;

int BiasedExponent(double v) {
  return static_cast<int>((std::bit_cast<uint64_t>(v) >> 52) & 0x7FF);
}

// The 15 significant decimal digits of a positive normal number and the power of
// ten of the first one. The value is scaled into [2^-8, 2^4) by double-precision
// multiplications by powers of ten (whose rounding is part of the result), then
// its digits are read exactly from the fixed-point significand.
struct Digits {
  std::array<uint8_t, kSignificant> d{};
  int exp = 0;
  uint8_t At(int i) const {
    return i >= 0 && i < kSignificant ? d[static_cast<std::size_t>(i)] : 0;
  }
};

// Adds one unit in the last of `digits`; true when that carries out of the first
// (the digits are then all 0).
bool Increment(std::span<uint8_t> digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it < 9) {
      ++*it;
      return false;
    }
    *it = 0;
  }
  return true;
}

Digits Generate(double v) {
  int e10 = 0;
  if (BiasedExponent(v) <= 1019) {
    for (; BiasedExponent(v) < 994; e10 -= 9) v *= 1e9;
    for (; BiasedExponent(v) < 1013; e10 -= 4) v *= 1e4;
  } else {
    for (; BiasedExponent(v) > 1046; e10 += 9) v *= 1e-9;
    for (; BiasedExponent(v) > 1026; e10 += 4) v *= 1e-4;
  }
  // v = m * 2^-k exactly; multiplying by ten is m * 5 with the point moved one bit.
  uint64_t m = (std::bit_cast<uint64_t>(v) & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  int k = 1075 - BiasedExponent(v);
  for (; static_cast<int>(std::bit_width(m)) - 1 - k + 1023 < 1015; --k, --e10) m *= 5;

  // Digit extraction: f stays below 2^k <= 2^61, so f * 5 never overflows.
  uint64_t f = m & ((uint64_t{1} << k) - 1);
  auto next_digit = [&f, &k]() {
    f *= 5;
    --k;
    auto digit = static_cast<uint8_t>(f >> k);
    f &= (uint64_t{1} << k) - 1;
    return digit;
  };
  std::array<uint8_t, kSignificant + 1> sig{};
  int n = 0;
  auto whole = static_cast<uint8_t>(m >> k);
  Digits out;
  if (whole >= 10) {
    sig[n++] = 1;
    sig[n++] = static_cast<uint8_t>(whole - 10);
    out.exp = e10 + 1;
  } else if (whole > 0) {
    sig[n++] = whole;
    out.exp = e10;
  } else {
    out.exp = e10;
    uint8_t digit = 0;
    for (; digit == 0; --out.exp) digit = next_digit();
    sig[n++] = digit;
  }
  while (n < kSignificant + 1) sig[n++] = next_digit();

  // The 16th digit rounds the 15th.
  std::copy_n(sig.begin(), kSignificant, out.d.begin());
  if (sig[kSignificant] >= 5 && Increment(out.d)) {
    out.d[0] = 1;
    ++out.exp;
  }
  return out;
}

// The text of a number before alignment, built in place without allocation.
class Line {
 public:
  void Put(char c) { buf_[len_++] = c; }
  void PutDigit(int d) { Put(static_cast<char>('0' + d)); }
  void Repeat(char c, int n) {
    for (int i = 0; i < n; ++i) Put(c);
  }
  // Fills `out` with the text right-aligned behind blanks (the layout keeps the
  // text within the width; should it not, the text's end is what shows).
  void WriteRightAligned(std::span<char> out) const {
    auto len = static_cast<std::size_t>(len_);
    std::size_t blanks = out.size() > len ? out.size() - len : 0;
    std::fill_n(out.begin(), blanks, ' ');
    std::size_t shown = out.size() - blanks;
    std::copy_n(buf_.begin() + static_cast<std::ptrdiff_t>(len - shown), shown,
                out.begin() + static_cast<std::ptrdiff_t>(blanks));
  }

 private:
  std::array<char, 2 * kNumMaxWidth + 8> buf_{};
  int len_ = 0;
};

Line Asterisks(int width) {
  Line line;
  line.Repeat('*', width);
  return line;
}

Line FormatZero(bool negative, int width, int decimals) {
  Line line;
  if (width < 3) {
    if (negative && width == 2) line.Put('-');
    line.Put('0');
    return line;
  }
  if (decimals + 2 >= width) decimals = width - 2, negative = false;
  if (negative) line.Put('-');
  line.Put('0');
  if (decimals > 0) line.Put('.'), line.Repeat('0', decimals);
  return line;
}

// Fixed notation rounded to `decimals` places (which the caller keeps at most
// 80), the integer part "0" below one. Returns false when the text would be
// longer than `room` (only after a carry into a new leading digit).
bool Fixed(const Digits& dg, int decimals, bool negative, int room, Line& line) {
  int top = std::max(dg.exp, 0);  // highest decimal position shown
  std::array<uint8_t, 2 * kNumMaxWidth + 4> digits{};
  int count = top + 1 + decimals;  // positions top .. -decimals
  for (int i = 0; i < count; ++i) digits[static_cast<std::size_t>(i + 1)] = dg.At(dg.exp - top + i);
  if (dg.At(dg.exp + decimals + 1) >= 5 &&
      Increment(std::span(digits).subspan(1, static_cast<std::size_t>(count)))) {
    digits[0] = 1;  // a new leading digit
  }
  int first = digits[0] != 0 ? 0 : 1;
  int length = (count + 1 - first) + (decimals > 0);  // digits and point
  if (length > room) return false;
  if (negative) line.Put('-');
  for (int i = first; i <= top + 1; ++i) line.PutDigit(digits[static_cast<std::size_t>(i)]);
  if (decimals > 0) {
    line.Put('.');
    for (int i = top + 2; i <= count; ++i) line.PutDigit(digits[static_cast<std::size_t>(i)]);
  }
  return true;
}

Line Exponential(const Digits& dg, bool negative, int width) {
  int room = width - negative;
  int e = dg.exp;
  int mantissa = room - 5 - (e >= 100);
  mantissa = std::min(mantissa, kSignificant);
  if (mantissa < 2) return Asterisks(width);
  std::array<uint8_t, kSignificant> digits{};
  std::copy_n(dg.d.begin(), mantissa, digits.begin());
  if (dg.At(mantissa) >= 5 &&
      Increment(std::span(digits).first(static_cast<std::size_t>(mantissa)))) {
    digits[0] = 1;
    if (++e == 100) --mantissa;  // the third exponent digit takes a mantissa place
    if (mantissa < 2) return Asterisks(width);
  }
  Line line;
  if (negative) line.Put('-');
  line.PutDigit(digits[0]);
  line.Put('.');
  for (int i = 1; i < mantissa; ++i) line.PutDigit(digits[static_cast<std::size_t>(i)]);
  line.Put('e');
  line.Put('+');
  if (e >= 100) line.PutDigit(e / 100);
  line.PutDigit(e / 10 % 10);
  line.PutDigit(e % 10);
  return line;
}

// The text of `x` for a width of 1 to 80.
Line Layout(double x, int width, int decimals) {
  // More decimals than the width holds are never shown; the limit keeps the sums
  // below in range.
  decimals = std::clamp(decimals, 0, kNumMaxWidth);
  bool negative = std::signbit(x);
  if (!std::isfinite(x)) return Asterisks(width);
  if (x == 0 || !std::isnormal(x)) return FormatZero(negative, width, decimals);
  int room = width - negative;
  if (room < 1) return Asterisks(width);
  Digits dg = Generate(std::fabs(x));
  if (dg.exp >= room) return Exponential(dg, negative, width);
  if (dg.exp < 0) {
    decimals = room < 3 ? 0 : std::min(decimals, room - 2);
  } else if (decimals > 0 && dg.exp + decimals + 2 > room) {
    decimals = std::max(room - dg.exp - 2, 0);
  }
  for (;; --decimals) {
    Line line;
    if (Fixed(dg, decimals, negative, room, line)) return line;
    if (decimals == 0) return Exponential(dg, negative, width);
  }
}

}  // namespace

std::string NumFormat(double x, int width, int decimals) {
  width = std::min(width, kNumMaxWidth);
  if (width <= 0) return {};
  std::string out(static_cast<std::size_t>(width), ' ');
  Layout(x, width, decimals).WriteRightAligned(out);
  return out;
}

void NumFormatField(std::span<char> field, double x, int decimals) {
  std::span<char> shown = field.first(std::min<std::size_t>(field.size(), kNumMaxWidth));
  if (shown.empty()) return;
  Layout(x, static_cast<int>(shown.size()), decimals).WriteRightAligned(shown);
}

std::string NumStr(int32_t n, int width, int decimals) {
  std::string digits = std::to_string(n);
  if (decimals > 0) digits += '.', digits.append(static_cast<std::size_t>(decimals), '0');
  if (static_cast<int>(digits.size()) >= width) return digits;
  return std::string(static_cast<std::size_t>(width) - digits.size(), ' ') + digits;
}

int32_t NumInt(double x) {
  if (std::isnan(x)) return 0;
  double whole = std::floor(x);
  if (whole <= std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (whole >= std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(whole);
}

double NumVal(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
  // The number without its sign, for from_chars; `lead` is the power of ten of
  // its first non-zero digit, which tells an overflow from an underflow.
  std::string clean;
  long lead = 0;
  bool nonzero = false;
  int mantissa_digits = 0;
  auto is_digit = [&text](std::size_t at) {
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
  };
  for (; is_digit(i); ++i, ++mantissa_digits) {
    clean += text[i];
    if (nonzero) ++lead;
    nonzero = nonzero || text[i] != '0';
  }
  if (i < text.size() && text[i] == '.') {
    clean += text[i++];
    for (; is_digit(i); ++i, ++mantissa_digits) {
      clean += text[i];
      if (!nonzero) --lead;
      nonzero = nonzero || text[i] != '0';
    }
  }
  if (mantissa_digits == 0) return 0;
  if (!nonzero) return negative ? -0.0 : 0.0;
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t at = i + 1;
    bool exp_negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (is_digit(at)) {
      clean += 'e';
      if (exp_negative) clean += '-';
      for (; is_digit(at); ++at) {
        clean += text[at];
        exponent = std::min(exponent * 10 + (text[at] - '0'), 100000L);
      }
      if (exp_negative) exponent = -exponent;
    }
  }
  double value = 0;
  auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    value = lead + exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  }
  return negative ? -value : value;
}

std::string NumMask(int length, int decimals) {
  if (length <= 0) return {};
  std::string mask(static_cast<std::size_t>(length), '#');
  int point = length - decimals;  // 1-based
  if (decimals > 0 && length > 1 && point >= 1) {
    mask[static_cast<std::size_t>(point - 1)] = SetBlock().decimal_point;
  }
  return mask;
}

}  // namespace zemlak
