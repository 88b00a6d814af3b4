#pragma once
// Code pages of tables: which one a table is written in, and the translation of its
// bytes to and from Unicode. The table engine never translates; only the places where
// text meets the user do (grid, cell and memo editor, search: code_page_chars.h) and
// the UTF-8 export and import. Pure: constant tables, no state.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zemlak {

enum class CodePage : uint16_t {
  k437 = 437,
  k850 = 850,
  k852 = 852,
  k1250 = 1250,
  k1251 = 1251,
  k1252 = 1252,
  // A character a sequence of bytes.
  kUtf8 = 65001,
};

// Where a table's code page was found, from the strongest to the weakest.
enum class CodePageSource : uint8_t { kCommandLine, kCpgFile, kLanguageDriver, kDefault };

// The code page a name stands for, in any letter case and with blanks around it:
// "1252", "cp1252", "CP 850", "ANSI 1252", "OEM 850", "IBM437", "windows-1250",
// "UTF-8", "utf8". nullopt for any other name.
std::optional<CodePage> CpByName(std::string_view name);
// The code page of a language-driver byte (offset 29 of a table header); nullopt
// for 0 (none given) and for bytes that name no code page known here.
std::optional<CodePage> CpByLanguageDriver(uint8_t driver);
// "437", "850", ..., "UTF-8".
std::string_view CpName(CodePage page);
// Every code page known here: those with a table of their own, then UTF-8.
std::span<const CodePage> CpAll();

// Whether `page` gives `byte` a character: every byte of 437, 850 and 852, all but a
// few of 1250, 1251 and 1252, the ASCII bytes of kUtf8.
bool CpDefines(CodePage page, uint8_t byte);
// The Unicode character of `byte` in `page`. ASCII and the control codes stand for
// themselves; a byte the code page leaves undefined (0x81 in 1252 ...) and every
// non-ASCII byte of kUtf8 stand for the C1 control or Latin-1 character of the same
// number, so that nothing is lost.
char32_t CpToUnicode(CodePage page, uint8_t byte);
// The bytes as UTF-8; kUtf8 text is returned unchanged.
std::string CpToUtf8(CodePage page, std::string_view bytes);
// CpToUtf8 appended to `out`, without a string of its own.
void CpAppendUtf8(CodePage page, std::string_view bytes, std::string& out);

// The byte of `page` for the Unicode character `ch` (the inverse of CpToUnicode), or
// -1 when `page` has none; kUtf8 has single bytes for ASCII only.
int CpFromUnicode(CodePage page, char32_t ch);
// What CpFromUtf8 reports for bytes that are no UTF-8.
inline constexpr char32_t kCpMalformed = 0xFFFFFFFF;
// Decodes the UTF-8 character at `pos` (< size) and advances past it; kCpMalformed,
// `pos` unchanged, for an invalid, overlong or cut-off sequence, a surrogate or a
// value beyond U+10FFFF.
char32_t CpDecodeUtf8(std::string_view text, size_t& pos);
// The UTF-8 text `utf8` as bytes of `page`, appended to `out`; for kUtf8 the text
// itself once it is checked. False when a character has no byte in `page` or the
// text is no UTF-8: `failed` then holds that character (or kCpMalformed) and `out`
// what came before it.
bool CpFromUtf8(CodePage page, std::string_view utf8, std::string& out, char32_t& failed);
// The language-driver byte that names `page` in a new table's header (0 for kUtf8).
uint8_t CpLanguageDriver(CodePage page);

}  // namespace zemlak
