/*
 * Checks MsgFill against a table of formats, and the catalog functions in a program that has bound
 * no catalog.
 */
#include "runtime/core/message.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace zemlak {
namespace {

struct FillCase {
  std::string_view format;
  std::vector<std::string_view> args;
  std::string_view filled;
};

// From "50% und %s" to "%0$s bleibt" the rows hold a "%" that opens no slot and has to be kept.
// The last row proves that a "%s" brought in by an argument is not filled in turn.
const FillCase kFillCases[] = {
    {"no slots", {}, "no slots"},
    {"unknown option %s", {"--x"}, "unknown option --x"},
    {"%s needs %s", {"--key", "EXPR"}, "--key needs EXPR"},
    {"%2$s vor %1$s", {"A", "B"}, "B vor A"},
    {"%1$s, %1$s", {"A"}, "A, A"},
    {"100%% sicher", {}, "100% sicher"},
    {"50% und %s", {"mehr"}, "50% und mehr"},
    {"am Ende %", {}, "am Ende %"},
    {"%d bleibt", {"x"}, "%d bleibt"},
    {"%3x bleibt", {"x"}, "%3x bleibt"},
    {"%0$s bleibt", {"x"}, "%0$s bleibt"},
    {"fehlt: [%s] [%s]", {"a"}, "fehlt: [a] []"},
    {"%s", {"%s im Argument"}, "%s im Argument"},
};

TEST(MsgFill, PutsArgumentsInTheirSlots) {
  for (const FillCase& c : kFillCases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(MsgFill(c.format, c.args), c.filled);
  }
}

// No catalog is bound outside the command line: texts stay English, as the tests of
// every module expect.
TEST(MsgText, StaysEnglishWithoutCatalog) {
  EXPECT_EQ(MsgText("%s needs exactly one TABLE", {"--pack"}), "--pack needs exactly one TABLE");
  // The number picks the form but is not put into the text; the slot takes it from the argument
  // "1".
  EXPECT_EQ(MsgCount(1, "%s problem", "%s problems", {"1"}), "1 problem");
  EXPECT_EQ(MsgCount(3, "%s problem", "%s problems", {"3"}), "3 problems");
  EXPECT_EQ(MsgLanguage(), ErrorLanguage::kEnglish);
}

}  // namespace
}  // namespace zemlak
