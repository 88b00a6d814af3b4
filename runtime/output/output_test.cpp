/*
 * Checks where finished text goes: the screen window, the alternate and extra files and the
 * printer file, and what happens to each when it is switched off, closed or fails. The tests print
 * through OutQOut, then compare screen rows or the bytes on disk. A file takes part only while its
 * switch is on and its handle is open, and the two are set separately. Files are closed before
 * their bytes are read, because the extra file's text waits in a write buffer until then.
 */
#include "runtime/output/output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "runtime/core/errors.h"
#include "runtime/core/file.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"
#include "runtime/output/output_test_support.h"
#include "runtime/platform/display.h"
#include "runtime/screen/color.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"

namespace zemlak {
namespace {

using std::string_view_literals::operator""sv;
using testing::AsText;
using testing::FatalCode;
using testing::ReadBytes;
using testing::WriteBytes;

// TEST_F builds a class name from the fixture's name, so it needs an unqualified one; this class
// supplies it.
class OutputTest : public testing::OutputTest {};

TEST_F(OutputTest, NewLineThenTextStartsTheNextRow) {
  WinSetPos(4, 0);
  // The length counts the CR LF of the new line item: 2 + 15 characters.
  EXPECT_EQ(Print("\nc", {std::string_view("*** Vielen Dank")}), 17);
  EXPECT_EQ(Print("\nc", {std::string_view("zweite Zeile")}), 14);
  EXPECT_EQ(Row(5), "*** Vielen Dank");
  EXPECT_EQ(Row(6), "zweite Zeile");
  EXPECT_EQ(WinRow(), 6);
  EXPECT_EQ(WinCol(), 12);
}

// The line feed on row 24 asks for row 25, so the window scrolls up once: "letzte" moves to row 23
// and "erste" leaves the top.
TEST_F(OutputTest, PrintingBelowTheLastRowScrollsTheWindow) {
  WinSay(0, 0, "erste");
  WinSay(24, 0, "letzte");
  WinSetPos(24, 10);
  Print("\nc", {std::string_view("Die Datei ist leer!")});
  EXPECT_EQ(Row(23), "letzte");
  EXPECT_EQ(Row(24), "Die Datei ist leer!");
  EXPECT_EQ(Row(0), "");
}

TEST_F(OutputTest, TextTakesTheStandardColourAndWraps) {
  ScrSetColor("W+/B");
  WinSetPos(2, 75);
  Print("c", {std::string_view("0123456789")});
  EXPECT_EQ(Row(2).substr(75), "01234");
  EXPECT_EQ(Row(3), "56789");
  // Column 1 of the wrapped row shows that the colour carries over the line break; bright white
  // (15) on blue (1) gives 0x1F.
  EXPECT_EQ(platform::DisplayCells()[3 * 80 + 1].attribute, 0x1F);
}

TEST_F(OutputTest, ItemsFormatTheirValues) {
  struct Case {
    const char* items;
    std::vector<OutValue> values;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"l", {true}, ".T."},         {"L", {false}, ".F."},
      {"n", {int32_t{-42}}, "-42"}, {"c=C", {std::string_view("a"), std::string_view("b")}, "a=b"},
      {"yz!", {}, "yz!"},
  };
  int row = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    WinSetPos(static_cast<uint16_t>(row), 0);
    EXPECT_EQ(Print(c.items, c.values), static_cast<int16_t>(c.shown.size()));
    EXPECT_EQ(Row(row), c.shown);
    ++row;
  }
  SetBlock().margin = 3;
  WinSetPos(10, 0);
  EXPECT_EQ(Print("\tc", {std::string_view("x")}), 4);
  EXPECT_EQ(Row(10), "   x");
}

TEST_F(OutputTest, BellRingsWithoutMovingTheCursor) {
  WinSetPos(3, 7);
  // The bell character counts in the returned length although it writes no cell.
  EXPECT_EQ(Print("c", {std::string_view("\a")}), 1);
  EXPECT_EQ(OutBellCountForTest(), 1u);
  EXPECT_EQ(WinRow(), 3);
  EXPECT_EQ(WinCol(), 7);
  EXPECT_EQ(Row(3), "");
}

// The result is the length of the formatted text, whether or not a device took it.
TEST_F(OutputTest, ConsoleSwitchOffWritesNothing) {
  OutSettingsBlock().console = 0;
  WinSetPos(1, 0);
  EXPECT_EQ(Print("c", {std::string_view("unsichtbar")}), 10);
  EXPECT_EQ(Row(1), "");
}

struct FileCase {
  const char* name;
  std::string_view text;
  std::string bytes;
};

// The same text reaches both files, each with CR LF line ends.
TEST_F(OutputTest, AlternateAndExtraFilesGetExactBytes) {
  // A carriage return beside a line feed belongs to that line end, so "\n\r" becomes one CR LF and
  // not CR LF CR. One standing alone is kept.
  const FileCase cases[] = {
      {"new line item", "\r\n", "\r\n"},
      {"line feed alone", "a\nb", "a\r\nb"},
      {"line feed then carriage return", "a\n\rb", "a\r\nb"},
      {"carriage return alone", "a\rb", "a\rb"},
      {"code page 437 bytes", "\x81\xE1\xC4", "\x81\xE1\xC4"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    OutSetAlternate("protokoll");
    OutSetExtra("extra");
    OutSettingsBlock().alternate = 1;
    OutSettingsBlock().extra = 1;
    // The result counts the text as given, before line ends are widened for the files.
    EXPECT_EQ(static_cast<int16_t>(c.text.size()), Print("c", {c.text}));
    OutCloseAlternate();
    OutCloseExtra();
    EXPECT_EQ(c.bytes, AsText(ReadBytes(Path("protokoll.TXT"))));
    EXPECT_EQ(c.bytes, AsText(ReadBytes(Path("extra.TXT"))));
    EXPECT_EQ(0, OutSettingsBlock().alternate);
    EXPECT_EQ(0, OutSettingsBlock().extra);
  }
}

TEST_F(OutputTest, QuestionMarkLinesInTheAlternateFile) {
  OutSetAlternate("bericht");
  OutSettingsBlock().alternate = 1;
  Print("\nc", {"Zeile 1"sv});
  Print("\nc", {"Zeile 2"sv});
  Print("c", {" und mehr"sv});
  // An empty name closes the file and opens none.
  OutSetAlternate("");
  EXPECT_EQ("\r\nZeile 1\r\nZeile 2 und mehr", AsText(ReadBytes(Path("bericht.TXT"))));
  EXPECT_EQ(1, OutSettingsBlock().alternate);  // the switch is a setting of its own
  EXPECT_EQ(-1, OutSettingsBlock().alternate_file);
}

// Only the part after the last slash is searched for an extension, so the dot in "unter.d" does
// not count. For "notiz" the existing "notiz.txt" is taken in place of a second file in other
// letters.
TEST_F(OutputTest, TextFileNamesGetTheirExtensionAndAreEmptiedOnOpen) {
  const struct {
    std::string_view given;
    std::string_view file;
  } cases[] = {
      {"liste", "liste.TXT"}, {"liste.lst", "liste.lst"}, {"notiz", "notiz.txt"},
      {"./unter.d/brief", "unter.d/brief.TXT"},
  };
  std::filesystem::create_directory(Path("unter.d"));
  // Old content makes the emptying on open visible.
  WriteBytes(Path("notiz.txt"), {'a', 'l', 't'});
  WriteBytes(Path("liste.lst"), {'a', 'l', 't'});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    OutSetAlternate(c.given);
    EXPECT_TRUE(std::filesystem::exists(Path(c.file)));
    EXPECT_EQ("", AsText(ReadBytes(Path(c.file))));
  }
  EXPECT_FALSE(std::filesystem::exists(Path("notiz.TXT")));
}

TEST_F(OutputTest, TextFilesAreHeldDenyAll) {
  OutSetAlternate("alt");
  // The reader itself denies nothing, so the refusal comes from the deny-all of the open output
  // file.
  EXPECT_EQ(-1, FileOpen(Path("alt.TXT"), kOpenRead, ShareMode::kDenyNone, false));
  OutSetExtra("ext");
  EXPECT_EQ(-1, FileOpen(Path("ext.TXT"), kOpenRead, ShareMode::kDenyNone, false));
  OutCloseAlternate();
  OutCloseExtra();
  const int again = FileOpen(Path("alt.TXT"), kOpenRead, ShareMode::kDenyNone, false);
  EXPECT_GE(again, 0);
  FileClose(again);
}

TEST_F(OutputTest, TextFilesAreNeverCreatedThroughALink) {
  // The link's target does not exist; opening through it would create "ziel".
  std::filesystem::create_symlink(dir_ / "ziel", dir_ / "falle.TXT");
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { OutSetAlternate("falle"); }));
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { OutSetExtra("falle"); }));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "ziel"));
  EXPECT_EQ(RuntimeError::kOpenFailed, FatalCode([] { OutSetAlternate("kein/verzeichnis/datei"); }));
  // The old file is closed and its handle set to -1 before the new name is tried, so a failed open
  // leaves no stale handle.
  EXPECT_EQ(-1, OutSettingsBlock().alternate_file);
}

TEST_F(OutputTest, FileWriteFailuresSetThePendingCodeAndOutputGoesOn) {
  for (const bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "extra file" : "alternate file");
    // Without this reset the second round could pass on the code left by the first.
    RtSetStatus(RuntimeError::kNone);
    std::filesystem::remove(dir_ / "voll.txt");
    // Opening /dev/full works, but each write to it fails as if the disk were full.
    std::filesystem::create_symlink("/dev/full", dir_ / "voll.txt");
    OutSetPrinter("druck.prn");
    OutSetPrint(1);
    if (extra) {
      OutSetExtra("voll.txt");
      OutSettingsBlock().extra = 1;
    } else {
      OutSetAlternate("voll.txt");
      OutSettingsBlock().alternate = 1;
    }
    WinSetPos(5, 0);
    EXPECT_EQ(RuntimeError::kNone, FatalCode([] {
      OutQOut("c", std::vector<OutValue>{"trotzdem"sv});
      // The alternate file fails during the write itself. The extra file's text is only buffered
      // then, so its failure shows when closing flushes the buffer.
      OutCloseExtra();
    }));
    EXPECT_EQ(RuntimeError::kWriteFailed, RtStatus());
    EXPECT_EQ("trotzdem", Row(5));
    OutSetPrinter("");
    // The printer comes last in the order of devices, so its text proves that the failed write did
    // not stop the output.
    EXPECT_EQ("trotzdem", AsText(ReadBytes(Path("druck.prn"))));
    OutCloseAlternate();
  }
}

TEST_F(OutputTest, TheEndClosesTheFilesWithEverythingWritten) {
  OutSetAlternate("alt");
  OutSetExtra("ext");
  OutSettingsBlock().alternate = 1;
  OutSettingsBlock().extra = 1;
  Print("\nc", {"Ende"sv});
  RtTrapQuitForTest(true);
  // Opening a text file registers the end step that closes both files. The trap turns the end of
  // the process into an exception, so the results can be checked afterwards.
  EXPECT_THROW(RtQuit(), RtQuitForTest);
  RtTrapQuitForTest(false);
  EXPECT_EQ(-1, OutSettingsBlock().alternate_file);
  EXPECT_EQ(0, OutSettingsBlock().alternate);
  EXPECT_EQ("\r\nEnde", AsText(ReadBytes(Path("alt.TXT"))));
  EXPECT_EQ("\r\nEnde", AsText(ReadBytes(Path("ext.TXT"))));
}

TEST_F(OutputTest, ConsoleOnlyDivertsOutputAndPutsTheSwitchesBack) {
  OutSetAlternate("alt");
  OutSettings& out = OutSettingsBlock();
  out.alternate = 1;
  out.print = 1;
  out.console = 0;
  ScrSetColor("W+/B,GR+/R,N/W");
  {
    const OutConsoleOnly console_only;
    EXPECT_EQ(1, out.console);
    EXPECT_EQ(0, out.print);
    EXPECT_EQ(0, out.alternate);
    EXPECT_EQ(0, out.extra);
    ScrSetColor("N/W");
    OutCloseAlternate();  // a file closed meanwhile is not brought back
  }
  EXPECT_EQ(0, out.console);
  EXPECT_EQ(1, out.print);
  // The switch returns to 1 although closing the file had cleared it, while the handle stays -1;
  // output skips a negative handle, so nothing is written.
  EXPECT_EQ(1, out.alternate);
  EXPECT_EQ(-1, out.alternate_file);
  const Window* w = WinCurrent();
  // The "N/W" set inside the scope is undone: all three colour slots again hold the values from
  // before it.
  EXPECT_EQ(0x1F, w->colors.standard);
  EXPECT_EQ(0x4E, w->colors.enhanced);
  EXPECT_EQ(0x70, w->colors.accent);
}

}  // namespace
}  // namespace zemlak
