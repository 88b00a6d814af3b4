/*
 * Checks how a code page is found, by name or by language driver byte, and how texts pass between
 * its bytes and UTF-8. Most tests walk a table of rows; two loop over the pages themselves and
 * demand that a name, a byte or a driver leads back to where it came from. Unlike the characters
 * shown on screen, these conversions keep control codes as controls.
 */
#include "runtime/values/code_page.h"

#include <gtest/gtest.h>

#include <string>

namespace zemlak {
namespace {

struct NameCase {
  std::string_view name;
  std::optional<CodePage> page;
};

// Case, prefix, and blanks or line ends around the name do not matter, but the number must match
// as a whole: "12520" begins with 1252 and is still refused.
const NameCase kNames[] = {
    {"1252", CodePage::k1252},        {"cp1252", CodePage::k1252},
    {"ANSI 1252", CodePage::k1252},   {"windows-1250", CodePage::k1250},
    {"CP850", CodePage::k850},        {" oem 852\r\n", CodePage::k852},
    {"IBM437", CodePage::k437},       {"1251", CodePage::k1251},
    {"UTF-8", CodePage::kUtf8},       {"utf8", CodePage::kUtf8},
    {"cp1253", std::nullopt},         {"", std::nullopt},
    {"CP", std::nullopt},             {"latin1", std::nullopt},
    {"12520", std::nullopt},
};

TEST(CodePage, NamesInAnyFormFindTheirCodePage) {
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(std::string(c.name));
    EXPECT_EQ(c.page, CpByName(c.name));
  }
}

// The names --version lists (and the shell completes) are names the command line takes.
TEST(CodePage, EveryKnownPageIsFoundByItsName) {
  // Stops the test here if the list is empty, since back() below needs an element.
  ASSERT_FALSE(CpAll().empty());
  for (CodePage page : CpAll()) {
    SCOPED_TRACE(std::string(CpName(page)));
    EXPECT_EQ(CpByName(CpName(page)), page);
  }
  EXPECT_EQ(CpAll().back(), CodePage::kUtf8);
}

struct DriverCase {
  uint8_t driver;
  std::optional<CodePage> page;
};

// Several drivers may name one page, as 0x03 and 0x57 both name 1252, so a driver byte cannot be
// expected back from its page.
const DriverCase kDrivers[] = {
    {0x01, CodePage::k437},  {0x02, CodePage::k850},  {0x03, CodePage::k1252},
    {0x57, CodePage::k1252}, {0x64, CodePage::k852},  {0xC8, CodePage::k1250},
    {0xC9, CodePage::k1251}, {0x00, std::nullopt},    {0x7A, std::nullopt},
};

TEST(CodePage, LanguageDriverBytesName) {
  for (const DriverCase& c : kDrivers) {
    // Cast to int because a uint8_t would be printed as a character.
    SCOPED_TRACE(static_cast<int>(c.driver));
    EXPECT_EQ(c.page, CpByLanguageDriver(c.driver));
  }
}

struct Utf8Case {
  CodePage page;
  std::string_view bytes;
  std::string_view utf8;
};

const Utf8Case kUtf8[] = {
    {CodePage::k1252, "M\xDC\x80", "MÜ€"},
    {CodePage::k1252, "\x81", "\xC2\x81"},  // undefined: the C1 control of that number
    {CodePage::k437, "\x9A\x01", "Ü\x01"},   // control codes stay controls
    {CodePage::k850, "\xD3", "Ë"},
    {CodePage::k852, "\x8B", "ő"},
    {CodePage::k1251, "\xC0", "А"},
    {CodePage::kUtf8, "M\xC3\xBC", "Mü"},
};

TEST(CodePage, TextsConvertToUtf8) {
  for (const Utf8Case& c : kUtf8) {
    SCOPED_TRACE(std::string(CpName(c.page)) + " " + std::string(c.utf8));
    EXPECT_EQ(c.utf8, CpToUtf8(c.page, c.bytes));
  }
}

struct FromUtf8Case {
  CodePage page;
  std::string_view utf8;
  // On failure these are the bytes converted before the failing character, which stay in the
  // output: "5 €" in 437 leaves "5 ".
  std::string_view bytes;   // when every character has a byte
  // 0 means success and so also gives the expected return value; a row can't name U+0000 as its
  // failing character.
  char32_t failed;          // else the first that has none
};

const FromUtf8Case kFromUtf8[] = {
    {CodePage::k437, "Müller Straße", "M\x81ller Stra\xE1" "e", 0},
    {CodePage::k1252, "Müller 5 €", "M\xFCller 5 \x80", 0},
    {CodePage::k850, "Ørsted", "\x9Drsted", 0},
    {CodePage::k437, "5 €", "5 ", U'€'},
    {CodePage::k1252, "Привет", "", U'П'},
    {CodePage::k1251, "Привет", "\xCF\xF0\xE8\xE2\xE5\xF2", 0},
    {CodePage::k437, "a\xFF" "b", "a", kCpMalformed},
    {CodePage::k437, "\xC3", "", kCpMalformed},
    {CodePage::k437, "\xC0\x80", "", kCpMalformed},        // overlong
    {CodePage::k437, "\xED\xA0\x80", "", kCpMalformed},    // a surrogate
    {CodePage::k437, "😀", "", U'😀'},
    {CodePage::kUtf8, "Grüße 😀", "Grüße 😀", 0},
    {CodePage::kUtf8, "a\x80", "a", kCpMalformed},
};

TEST(CodePage, Utf8TextsBecomeBytesOfTheCodePageOrNameWhatIsMissing) {
  for (const FromUtf8Case& c : kFromUtf8) {
    SCOPED_TRACE(std::string(c.utf8));
    std::string out;
    char32_t failed = 0;
    EXPECT_EQ(c.failed == 0, CpFromUtf8(c.page, c.utf8, out, failed));
    EXPECT_EQ(c.bytes, out);
    // The value of `failed` is checked just for refused texts; nothing is demanded of it on
    // success.
    if (c.failed != 0) {
      EXPECT_EQ(c.failed, failed);
    }
  }
}

TEST(CodePage, EveryByteComesBackFromItsUnicodeCharacter) {
  for (CodePage page : {CodePage::k437, CodePage::k850, CodePage::k852, CodePage::k1250,
                        CodePage::k1251, CodePage::k1252}) {
    SCOPED_TRACE(std::string(CpName(page)));
    // All 256 values come back, zero and undefined bytes included: 0x81 in 1252 becomes U+0081 and
    // returns from it. This holds only while no two bytes of a page share a Unicode character.
    for (int b = 0; b < 256; ++b) {
      EXPECT_EQ(b, CpFromUnicode(page, CpToUnicode(page, static_cast<uint8_t>(b))));
    }
    EXPECT_EQ(page, CpByLanguageDriver(CpLanguageDriver(page)));
  }
  // ä takes two bytes in UTF-8, so there is no single byte to return.
  EXPECT_EQ(-1, CpFromUnicode(CodePage::kUtf8, U'ä'));
  // 0 is the driver byte that names no page in kDrivers.
  EXPECT_EQ(0, CpLanguageDriver(CodePage::kUtf8));
}

}  // namespace
}  // namespace zemlak
