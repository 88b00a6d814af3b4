/*
 * Translates table text between bytes and Unicode. Each code page except 437 and UTF-8 has a
 * constant array for its codes from 128 up, which CpToUnicode indexes directly; CpFromUnicode
 * searches a sorted inverse that is built from CpToUnicode itself, so the two directions cannot
 * drift apart. The string functions copy runs of ASCII whole and send the remaining characters one
 * at a time through those two. Page names and language-driver bytes are resolved by linear search
 * over short tables. The inverse maps are built on first use and stay constant afterwards.
 */
#include "runtime/values/code_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <vector>

#include "runtime/platform/cp437.h"

namespace zemlak {
namespace {

using HighHalf = std::array<char16_t, 128>;

// Code page 850, codes 128..255.
constexpr HighHalf kHigh850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};
// Code page 852, codes 128..255.
constexpr HighHalf kHigh852 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x016F, 0x0107, 0x00E7,
    0x0142, 0x00EB, 0x0150, 0x0151, 0x00EE, 0x0179, 0x00C4, 0x0106,
    0x00C9, 0x0139, 0x013A, 0x00F4, 0x00F6, 0x013D, 0x013E, 0x015A,
    0x015B, 0x00D6, 0x00DC, 0x0164, 0x0165, 0x0141, 0x00D7, 0x010D,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x0104, 0x0105, 0x017D, 0x017E,
    0x0118, 0x0119, 0x00AC, 0x017A, 0x010C, 0x015F, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x011A,
    0x015E, 0x2563, 0x2551, 0x2557, 0x255D, 0x017B, 0x017C, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x0102, 0x0103,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,
    0x0111, 0x0110, 0x010E, 0x00CB, 0x010F, 0x0147, 0x00CD, 0x00CE,
    0x011B, 0x2518, 0x250C, 0x2588, 0x2584, 0x0162, 0x016E, 0x2580,
    0x00D3, 0x00DF, 0x00D4, 0x0143, 0x0144, 0x0148, 0x0160, 0x0161,
    0x0154, 0x00DA, 0x0155, 0x0170, 0x00FD, 0x00DD, 0x0163, 0x00B4,
    0x00AD, 0x02DD, 0x02DB, 0x02C7, 0x02D8, 0x00A7, 0x00F7, 0x00B8,
    0x00B0, 0x00A8, 0x02D9, 0x0171, 0x0158, 0x0159, 0x25A0, 0x00A0,
};
// Code page 1250, codes 128..255; 0 marks a code it leaves undefined.
constexpr HighHalf kHigh1250 = {
    0x20AC, 0x0000, 0x201A, 0x0000, 0x201E, 0x2026, 0x2020, 0x2021,
    0x0000, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A,
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C,
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E,
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7,
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7,
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F,
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};
// Code page 1251, codes 128..255; 0 marks a code it leaves undefined.
constexpr HighHalf kHigh1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};
// Code page 1252, codes 128..255; 0 marks a code it leaves undefined.
constexpr HighHalf kHigh1252 = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x0000, 0x017D, 0x0000,
    0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178,
    0x00A0, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
    0x00A8, 0x00A9, 0x00AA, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x00AF,
    0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5, 0x00B6, 0x00B7,
    0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF,
    0x00C0, 0x00C1, 0x00C2, 0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7,
    0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7,
    0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC, 0x00DD, 0x00DE, 0x00DF,
    0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF,
    0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6, 0x00F7,
    0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF,
};

// The high half of `page`; nullptr for code page 437 (platform::Cp437ToUnicode) and
// for UTF-8 (no single-byte characters there).
const HighHalf* HighOf(CodePage page) {
  // The switch names each enumerator and has no default, so a compiler that warns about unhandled
  // enumerators points here when a page is added. Callers must handle nullptr for both 437 and
  // UTF-8.
  switch (page) {
    case CodePage::k850: return &kHigh850;
    case CodePage::k852: return &kHigh852;
    case CodePage::k1250: return &kHigh1250;
    case CodePage::k1251: return &kHigh1251;
    case CodePage::k1252: return &kHigh1252;
    case CodePage::k437:
    case CodePage::kUtf8: break;
  }
  return nullptr;
}

// The bytes 128..255 of one code page by their Unicode characters, sorted: the inverse
// of CpToUnicode.
using InverseMap = std::vector<std::pair<char32_t, uint8_t>>;

// Going through CpToUnicode rather than the raw array brings in its fallback for undefined codes:
// byte 0x81 of 1252 becomes U+0081 and is entered as such, so it finds its way back to 0x81. For
// kUtf8 the loop never runs and the map stays empty, which makes every non-ASCII lookup there
// fail.
InverseMap BuildInverse(CodePage page) {
  InverseMap inverse;
  for (int b = 128; b < 256 && page != CodePage::kUtf8; ++b) {
    inverse.emplace_back(CpToUnicode(page, static_cast<uint8_t>(b)), static_cast<uint8_t>(b));
  }
  // Pairs order by character first and byte second, the order that the binary search in
  // CpFromUnicode relies on.
  std::sort(inverse.begin(), inverse.end());
  return inverse;
}

// Returns a reference into a function-local static, so it stays valid for the rest of the program.
const InverseMap& InverseOf(CodePage page) {
  // The first call builds all seven maps, whichever page is asked for, and C++ guarantees that
  // this happens once even with several threads. The position of each map must agree with the
  // index used for its page in the switch below.
  static const std::array<InverseMap, 7> all = {
      BuildInverse(CodePage::k437),  BuildInverse(CodePage::k850),  BuildInverse(CodePage::k852),
      BuildInverse(CodePage::k1250), BuildInverse(CodePage::k1251), BuildInverse(CodePage::k1252),
      BuildInverse(CodePage::kUtf8)};
  switch (page) {
    case CodePage::k437: return all[0];
    case CodePage::k850: return all[1];
    case CodePage::k852: return all[2];
    case CodePage::k1250: return all[3];
    case CodePage::k1251: return all[4];
    case CodePage::k1252: return all[5];
    case CodePage::kUtf8: break;
  }
  // The empty map of UTF-8.
  return all[6];
}

// Several driver bytes may share one page, so the table is many-to-one. Its order matters for the
// way back: CpLanguageDriver takes the first entry of a page, which gives 0x01 for 437, 0x02 for
// 850 and 0x03 for 1252. An entry inserted ahead of these would change the byte it returns.
struct DriverEntry {
  uint8_t driver;
  CodePage page;
};
// The language-driver bytes of the code pages known here.
constexpr DriverEntry kDrivers[] = {
    {0x01, CodePage::k437},  {0x02, CodePage::k850},  {0x03, CodePage::k1252},
    {0x09, CodePage::k437},  {0x0A, CodePage::k850},  {0x0B, CodePage::k437},
    {0x0D, CodePage::k437},  {0x0E, CodePage::k850},  {0x0F, CodePage::k437},
    {0x10, CodePage::k850},  {0x11, CodePage::k437},  {0x12, CodePage::k850},
    {0x14, CodePage::k850},  {0x15, CodePage::k437},  {0x16, CodePage::k850},
    {0x18, CodePage::k437},  {0x19, CodePage::k437},  {0x1A, CodePage::k850},
    {0x1B, CodePage::k437},  {0x1D, CodePage::k850},  {0x1F, CodePage::k852},
    {0x22, CodePage::k852},  {0x23, CodePage::k852},  {0x25, CodePage::k850},
    {0x37, CodePage::k850},  {0x40, CodePage::k852},  {0x57, CodePage::k1252},
    {0x58, CodePage::k1252}, {0x59, CodePage::k1252}, {0x64, CodePage::k852},
    {0xC8, CodePage::k1250}, {0xC9, CodePage::k1251},
};

}  // namespace

// Works on a local value and moves pos only after every check has passed, so a caller that gets
// kCpMalformed must step over the byte itself or stop. For C3 A9 the lead gives 3, and (3 << 6) |
// 0x29 is 0xE9, with pos moved by 2.
char32_t CpDecodeUtf8(std::string_view text, size_t& pos) {
  const auto lead = static_cast<uint8_t>(text[pos]);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t ch = 0;
  // The smallest value that needs a sequence of this length. Anything below it was written too
  // long: C0 80 decodes to 0, which is under 0x80 and is refused.
  char32_t least = 0;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, ch = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, ch = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, ch = lead & 0x07, least = 0x10000;
  } else {
    // Reached by a continuation byte without a lead (0x80 to 0xBF) and by 0xF8 to 0xFF, which
    // start no sequence.
    return kCpMalformed;
  }
  // The bytes left include the lead, so there must be more than extra of them. E2 82 at the end of
  // the text leaves 2 with extra 2 and is refused before anything past the end is read. The
  // subtraction cannot wrap because pos is below the size.
  if (text.size() - pos <= static_cast<size_t>(extra)) return kCpMalformed;
  for (int i = 1; i <= extra; ++i) {
    const auto next = static_cast<uint8_t>(text[pos + i]);
    // A continuation byte has the top bits 10 and carries six bits of the value.
    if ((next & 0xC0) != 0x80) return kCpMalformed;
    ch = (ch << 6) | (next & 0x3F);
  }
  // The length check alone lets through values that are no characters: ED A0 80 gives the
  // surrogate 0xD800, and F4 90 80 80 gives 0x110000, just past the last code point.
  if (ch < least || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return kCpMalformed;
  pos += static_cast<size_t>(extra) + 1;
  return ch;
}

namespace {

// The pages CpByName finds by number. UTF-8 is left out because its name is matched separately,
// after the hyphen has been removed.
constexpr CodePage kAllPages[] = {CodePage::k437,  CodePage::k850,  CodePage::k852,
                                  CodePage::k1250, CodePage::k1251, CodePage::k1252};
// The order is part of the contract of CpAll: TableOf in code_page_chars.cpp uses the position in
// this list as the index into its own tables. A new page must be added at the same place in both.
constexpr CodePage kKnownPages[] = {CodePage::k437,  CodePage::k850,  CodePage::k852,
                                    CodePage::k1250, CodePage::k1251, CodePage::k1252,
                                    CodePage::kUtf8};

}  // namespace

// Reduces the name to a bare key before comparing: blanks, hyphens and underscores go wherever
// they stand, letters become capitals, and one vendor prefix is cut. So "windows-1250" turns into
// "WINDOWS1250" and then "1250". An empty name leaves an empty key, which matches nothing.
std::optional<CodePage> CpByName(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '-' && c != '_') {
      // The cast keeps bytes from 128 up out of the negative range, for which toupper is
      // undefined.
      key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (key == "UTF8") return CodePage::kUtf8;
  // At most one prefix is removed, and it is not compared with the page that follows: "OEM 1252"
  // and "ANSI 1252" mean the same page.
  for (std::string_view prefix : {"WINDOWS", "ANSI", "OEM", "IBM", "CP"}) {
    if (key.starts_with(prefix)) {
      key.erase(0, prefix.size());
      break;
    }
  }
  for (CodePage page : kAllPages) {
    // This works because the names CpName gives these pages are plain digits, already in the form
    // of the reduced key.
    if (key == CpName(page)) return page;
  }
  return std::nullopt;
}

// The span views a constant array with static storage, so callers may keep it.
std::span<const CodePage> CpAll() { return kKnownPages; }

std::optional<CodePage> CpByLanguageDriver(uint8_t driver) {
  for (const DriverEntry& entry : kDrivers) {
    if (entry.driver == driver) return entry.page;
  }
  // Zero has no entry in the table, so it ends here like any unknown byte.
  return std::nullopt;
}

std::string_view CpName(CodePage page) {
  switch (page) {
    case CodePage::k437: return "437";
    case CodePage::k850: return "850";
    case CodePage::k852: return "852";
    case CodePage::k1250: return "1250";
    case CodePage::k1251: return "1251";
    case CodePage::k1252: return "1252";
    case CodePage::kUtf8: break;
  }
  return "UTF-8";
}

bool CpDefines(CodePage page, uint8_t byte) {
  // Code page 437 has to be answered before HighOf, whose nullptr would otherwise make its upper
  // half look undefined. For UTF-8 that nullptr gives the intended false.
  if (byte < 128 || page == CodePage::k437) return true;
  const HighHalf* high = HighOf(page);
  return high != nullptr && (*high)[byte - 128] != 0;
}

// Zero can serve as the mark for an undefined code because no byte from 128 up stands for the null
// character. Falling back to the byte's own number keeps the mapping reversible: 0x81 of 1252
// becomes U+0081, and CpFromUnicode turns that into 0x81 again.
char32_t CpToUnicode(CodePage page, uint8_t byte) {
  if (byte < 128) return byte;
  if (page == CodePage::k437) return platform::Cp437ToUnicode(byte);
  const HighHalf* high = HighOf(page);
  const char16_t ch = high == nullptr ? 0 : (*high)[byte - 128];
  return ch == 0 ? char32_t{byte} : char32_t{ch};
}

// Text of a UTF-8 table is copied without being checked, so malformed sequences reach the output
// as they are. For other pages every byte yields a character and the call cannot fail.
void CpAppendUtf8(CodePage page, std::string_view bytes, std::string& out) {
  if (page == CodePage::kUtf8) {
    out.append(bytes);
    return;
  }
  size_t pos = 0;
  while (pos < bytes.size()) {
    // Runs of ASCII are the same in UTF-8 and are appended whole.
    const size_t plain = pos;
    while (pos < bytes.size() && static_cast<uint8_t>(bytes[pos]) < 0x80) ++pos;
    out.append(bytes.substr(plain, pos - plain));
    if (pos == bytes.size()) break;
    // The run above stopped at a byte from 128 up, so each round consumes at least this one and
    // the loop ends.
    platform::AppendUtf8(out, CpToUnicode(page, static_cast<uint8_t>(bytes[pos++])));
  }
}

std::string CpToUtf8(CodePage page, std::string_view bytes) {
  std::string out;
  // A lower bound, since every byte becomes at least one byte of UTF-8; accented text still makes
  // the string grow.
  out.reserve(bytes.size());
  CpAppendUtf8(page, bytes, out);
  return out;
}

int CpFromUnicode(CodePage page, char32_t ch) {
  if (ch < 128) return static_cast<int>(ch);
  const InverseMap& inverse = InverseOf(page);
  // Entries hold bytes from 128 up, so a pair with byte 0 sorts just before any entry for the same
  // character, and the search lands on that entry if there is one.
  const auto at = std::lower_bound(inverse.begin(), inverse.end(), std::pair{ch, uint8_t{0}});
  // Without a match the search stops at the next larger character or at the end, hence both tests.
  return at != inverse.end() && at->first == ch ? at->second : -1;
}

// Appends as it goes and does not roll back on failure, so a caller that wants all or nothing must
// cut out back to its earlier length.
bool CpFromUtf8(CodePage page, std::string_view utf8, std::string& out, char32_t& failed) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    // Runs of ASCII are the same in every code page.
    const size_t plain = pos;
    while (pos < utf8.size() && static_cast<uint8_t>(utf8[pos]) < 0x80) ++pos;
    out.append(utf8.substr(plain, pos - plain));
    if (pos == utf8.size()) break;
    const size_t start = pos;
    const char32_t ch = CpDecodeUtf8(utf8, pos);
    // Three outcomes share one int: -1 for failure, 0 to 255 for a byte of the page, and 256,
    // which no byte can be, for a checked sequence to be copied unchanged.
    const int byte = ch == kCpMalformed ? -1
                     : page == CodePage::kUtf8 ? 256
                                               : CpFromUnicode(page, ch);
    if (byte < 0) {
      // For malformed input ch is kCpMalformed itself, which lets the caller tell broken text from
      // a character the page lacks.
      failed = ch;
      return false;
    }
    if (byte == 256) {
      // Decoding has already moved pos past the sequence, so the copy needs the start saved before
      // it.
      out.append(utf8.substr(start, pos - start));
    } else {
      out.push_back(static_cast<char>(byte));
    }
  }
  return true;
}

uint8_t CpLanguageDriver(CodePage page) {
  for (const DriverEntry& entry : kDrivers) {
    // The first entry wins, so the order of kDrivers decides which of a page's bytes is returned.
    if (entry.page == page) return entry.driver;
  }
  return 0;
}

}  // namespace zemlak
