/*
 * Turns the bytes of a table into the characters shown for them and typed characters back into
 * bytes, and maps the case of those characters. CpShownChar decides what a byte shows as; tables
 * of 256 entries computed from it, built once on first use, serve the copying and folding
 * functions. CpAppendBytes is the way back and prefers a page's own character over a control code,
 * which fits because CpShownChar refuses a control symbol that the page also has. CpUpper finds
 * capitals by undoing CharLower, so the latter holds the case rules for both.
 */
#include "runtime/values/code_page_chars.h"

#include <algorithm>
#include <span>

#include "runtime/platform/cp437.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

// The code page 437 symbol of a control code (0 shows as a blank).
char32_t ControlSymbol(uint8_t byte) {
  return byte == 0 ? U' ' : platform::Cp437ToUnicode(byte);
}

bool IsControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The control code whose symbol `ch` is, or -1.
int ControlOf(char32_t ch) {
  const int code = platform::Cp437CodeOf(ch);
  // The lower bound excludes both a missing code and 0, so a blank is never turned back into a
  // zero byte. It is tested first, which keeps -1 from being cast to 255.
  return code >= 1 && IsControl(static_cast<uint8_t>(code)) ? code : -1;
}

bool InRange(char32_t ch, char32_t first, char32_t last) { return ch >= first && ch <= last; }

// Latin Extended-A pairs a capital with the small letter after it: from U+0100 on
// even ones are capitals, from U+0139 to U+0148 and U+0179 to U+017E odd ones.
bool ExtendedACapital(char32_t ch) {
  // U+0138 and U+0149 lie between the ranges because they have no partner there and would shift
  // the parity. Č (U+010C) is even and a capital; Ł (U+0141) is odd and a capital.
  if (InRange(ch, 0x0100, 0x0137) || InRange(ch, 0x014A, 0x0177)) return ch % 2 == 0;
  if (InRange(ch, 0x0139, 0x0148) || InRange(ch, 0x0179, 0x017E)) return ch % 2 == 1;
  return false;
}

}  // namespace

std::optional<char32_t> CpShownChar(CodePage page, uint8_t byte) {
  if (byte == 0) return U' ';
  if (IsControl(byte)) {
    // A control code shows its symbol, unless the page has that symbol as a character
    // of its own (¶, §, •), or is UTF-8, which has them all: the two would not part.
    const char32_t symbol = ControlSymbol(byte);
    if (page == CodePage::k437) return symbol;
    // In 1252, code 0x14 would show as ¶, which that page already has at 0xB6, so it is refused;
    // code 0x01 shows as ☺, which the page lacks, and is accepted.
    if (page == CodePage::kUtf8 || CpFromUnicode(page, symbol) >= 0) return std::nullopt;
    return symbol;
  }
  if (byte < 0x80) return byte;
  // Asked before CpToUnicode, whose fallback would otherwise present an undefined byte as a C1
  // control. This also refuses every single byte from 128 up in UTF-8.
  if (!CpDefines(page, byte)) return std::nullopt;
  return CpToUnicode(page, byte);
}

char32_t CpCharOf(CodePage page, uint8_t byte) {
  return CpShownChar(page, byte).value_or(kCharPlaceholder);
}

namespace {

using CharTable = std::array<char32_t, 256>;

// The table of `page` among one table per code page (in CpAll's order), each made by
// `build` once.
template <typename Build>
const CharTable& TableOf(CodePage page, Build build) {
  // The static belongs to each instantiation of the template. The lambdas in CharTableOf and
  // CpFoldTable have different types and therefore get separate tables; two calls passing the same
  // function type would share the tables of whichever ran first.
  static const std::array<CharTable, 7> tables = {
      build(CodePage::k437),  build(CodePage::k850),  build(CodePage::k852),
      build(CodePage::k1250), build(CodePage::k1251), build(CodePage::k1252),
      build(CodePage::kUtf8)};
  const std::span<const CodePage> all = CpAll();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == page) return tables[i];
  }
  return tables.back();
}

// CpCharOf of every byte.
const CharTable& CharTableOf(CodePage page) {
  return TableOf(page, [](CodePage p) {
    CharTable table{};
    for (int b = 0; b < 256; ++b) table[b] = CpCharOf(p, static_cast<uint8_t>(b));
    return table;
  });
}

}  // namespace

// The caller provides space for room characters at out. Text that does not fit is left unread, and
// a UTF-8 sequence is taken whole or not at all.
std::size_t CpCopyChars(CodePage page, std::string_view bytes, char32_t* out, std::size_t room) {
  const CharTable& table = CharTableOf(page);
  std::size_t taken = 0;
  if (page != CodePage::kUtf8) {
    taken = std::min(room, bytes.size());
    for (std::size_t i = 0; i < taken; ++i) out[i] = table[static_cast<uint8_t>(bytes[i])];
    return taken;
  }
  for (std::size_t pos = 0; pos < bytes.size() && taken < room; ++taken) {
    const auto byte = static_cast<uint8_t>(bytes[pos]);
    if (byte < 0x80) {
      out[taken] = table[byte];
      ++pos;
      continue;
    }
    const char32_t ch = CpDecodeUtf8(bytes, pos);
    // The decoder leaves pos in place on failure, so it is moved by one byte here and the loop
    // goes on. A cut-off E2 82 thus gives two placeholders, one for each byte.
    if (ch == kCpMalformed) ++pos;
    out[taken] = ch == kCpMalformed ? kCharPlaceholder : ch;
  }
  return taken;
}

void CpAppendChars(CodePage page, std::string_view bytes, std::u32string& out,
                   std::size_t limit) {
  const std::size_t start = out.size();
  // No page yields more characters than bytes, so this is enough room; the second resize cuts what
  // was unused. In UTF-8, "é€" first takes 5 places and ends with 2.
  out.resize(start + std::min(limit, bytes.size()));
  out.resize(start + CpCopyChars(page, bytes, out.data() + start, out.size() - start));
}

std::u32string CpToChars(CodePage page, std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  CpAppendChars(page, bytes, out);
  return out;
}

bool CpDefinesAll(CodePage page, std::string_view bytes) {
  for (std::size_t pos = 0; pos < bytes.size();) {
    const auto byte = static_cast<uint8_t>(bytes[pos]);
    if (page == CodePage::kUtf8 && byte >= 0x80) {
      if (CpDecodeUtf8(bytes, pos) == kCpMalformed) return false;
      continue;
    }
    // ASCII bytes of UTF-8 are checked here too, and since CpShownChar refuses codes 1 to 31 and
    // 127 for that page, one of them makes the whole text undefined.
    if (!CpShownChar(page, byte)) return false;
    ++pos;
  }
  return true;
}

bool CpAppendBytes(CodePage page, char32_t ch, std::string& out) {
  if (ch > 0 && ch < 0x7F) {
    out += static_cast<char>(ch);
    return true;
  }
  if (page == CodePage::kUtf8) {
    // Keeps out 0, 0x7F and the C1 controls along with surrogates and values past the last code
    // point, so what is appended is valid UTF-8.
    if (ch < 0xA0 || ch > 0x10FFFF || InRange(ch, 0xD800, 0xDFFF)) return false;
    platform::AppendUtf8(out, ch);
    return true;
  }
  // The page's own character first, then the symbol of a control code (as shown).
  const int byte = ch >= 0xA0 ? CpFromUnicode(page, ch) : -1;
  // In 1252, ¶ is written as 0xB6 here and never reaches the control codes, whereas ☺ has no byte
  // in that page and goes on to become 0x01.
  if (byte >= 0x80 && CpDefines(page, static_cast<uint8_t>(byte))) {
    out += static_cast<char>(byte);
    return true;
  }
  const int control = ControlOf(ch);
  if (control < 0) return false;
  out += static_cast<char>(control);
  return true;
}

std::optional<std::string> CpFromChars(CodePage page, std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t ch : chars) {
    // One character without a form discards the whole result, so no partly converted text gets
    // out.
    if (!CpAppendBytes(page, ch, out)) return std::nullopt;
  }
  return out;
}

std::size_t CpByteLength(CodePage page, std::u32string_view chars) {
  if (page != CodePage::kUtf8) return chars.size();
  std::size_t n = 0;
  // The limits are those of UTF-8 lengths: "é€" counts 2 + 3 = 5.
  for (char32_t ch : chars) n += ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
  return n;
}

std::u32string CharsOf437(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (char c : text) out += platform::Cp437ToUnicode(static_cast<uint8_t>(c));
  return out;
}

std::string CharsTo437(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t ch : chars) {
    // Codes below 0x20 skip the lookup and keep their number. Each character gives exactly one
    // byte, '?' included, so positions in both texts agree.
    const int code = ch < 0x20 ? static_cast<int>(ch) : platform::Cp437CodeOf(ch);
    out += code < 0 ? '?' : static_cast<char>(code);
  }
  return out;
}

char32_t CharLower(char32_t ch) {
  if (InRange(ch, U'A', U'Z')) return ch + 32;
  if (ch < 0xC0) return ch;
  if (InRange(ch, 0x00C0, 0x00DE) && ch != 0x00D7) return ch + 32;
  // Must come before the Extended-A test: U+0130 is even and would otherwise become U+0131, the
  // dotless i.
  if (ch == 0x0130) return U'i';
  if (ExtendedACapital(ch)) return ch + 1;
  if (ch == 0x0178) return 0x00FF;
  if (InRange(ch, 0x0391, 0x03AB) && ch != 0x03A2) return ch + 32;
  if (ch == 0x0386) return 0x03AC;
  if (InRange(ch, 0x0388, 0x038A)) return ch + 37;
  if (ch == 0x038C) return 0x03CC;
  if (InRange(ch, 0x038E, 0x038F)) return ch + 63;
  if (InRange(ch, 0x0410, 0x042F)) return ch + 32;
  // This row lies 80 below its small letters, unlike the 32 of the main alphabet: Ё (U+0401)
  // becomes U+0451.
  if (InRange(ch, 0x0400, 0x040F)) return ch + 80;
  if (InRange(ch, 0x0490, 0x04BF) && ch % 2 == 0) return ch + 1;
  return ch;
}

char32_t CpUpper(CodePage page, char32_t ch) {
  if (page == CodePage::k437) {
    const int code = platform::Cp437CodeOf(ch);
    if (code < 0) return ch;
    return platform::Cp437ToUnicode(static_cast<uint8_t>(StrUpperChar(static_cast<char>(code))));
  }
  char32_t upper = ch;
  // These two cannot be found by the search below: the capital of ÿ lies above it, and final sigma
  // shares its capital with the ordinary sigma.
  if (ch == 0x00FF) {
    upper = 0x0178;
  } else if (ch == 0x03C2) {
    upper = 0x03A3;
  } else {
    // Each distance used in CharLower is tried, and one counts if lowering the candidate gives ch
    // back. For ё (U+0451), 32 leads to б, which stays б, and 80 leads to Ё, which matches. The
    // test against step prevents wrapping below zero.
    for (const char32_t step : {32, 80, 1, 37, 38, 63, 64}) {
      if (ch > step && CharLower(ch - step) == ch) {
        upper = ch - step;
        break;
      }
    }
  }
  if (upper == ch) return ch;
  std::string bytes;
  // The bytes are thrown away; the call just tells whether the page can write the capital. In 850,
  // ÿ stays as it is because U+0178 has no byte there.
  return CpAppendBytes(page, upper, bytes) ? upper : ch;
}

const std::array<char32_t, 256>& CpFoldTable(CodePage page) {
  return TableOf(page, [](CodePage p) {
    CharTable table{};
    // Bytes that show as the placeholder all fold to that same character, so they are
    // indistinguishable in this table.
    for (int b = 0; b < 256; ++b) table[b] = CharLower(CpCharOf(p, static_cast<uint8_t>(b)));
    return table;
  });
}

bool CharIsWordChar(char32_t ch) {
  if (InRange(ch, U'0', U'9') || InRange(ch, U'a', U'z') || InRange(ch, U'A', U'Z')) return true;
  // Letters beyond ASCII are recognised by having another case. ß has none in these mappings and
  // is named on its own. UTF-8 is passed so that no capital is rejected for lack of a byte.
  return ch == 0x00DF || CharLower(ch) != ch || CpUpper(CodePage::kUtf8, ch) != ch;
}

}  // namespace zemlak
