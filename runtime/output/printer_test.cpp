/*
 * Checks the printer by the bytes that arrive, not by calls: most tests print to a file in the
 * test directory, the spooler tests to a shell script that stands in for lp and writes down what
 * it gets. Row, column, readiness and the pending status code are compared next to those bytes.
 * The printer state is global, so a test that runs several cases resets it before each one and
 * opens the file again, which also empties it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/core/errors.h"
#include "runtime/core/settings.h"
#include "runtime/core/start.h"
#include "runtime/core/start_testing.h"
#include "runtime/output/output_test_support.h"
#include "runtime/screen/box.h"

namespace zemlak {
namespace {

using std::string_view_literals::operator""sv;
using testing::AsText;
using testing::FatalCode;
using testing::ReadBytes;

class PrinterTest : public testing::OutputTest {
 protected:
  void SetUp() override {
    OutputTest::SetUp();
    saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    // The reset drops a pending job instead of submitting it, and it runs before PATH is put back,
    // so no test text is handed to the machine's own lp.
    OutResetForTest();
    setenv("PATH", saved_path_.c_str(), 1);
    OutputTest::TearDown();
  }
  // Prints to the file "drucker.prn" from here on.
  void PrintToFile() { OutSetPrinter("drucker.prn"); }
  // What reached the printer file so far.
  std::string Printed() const { return AsText(ReadBytes(Path("drucker.prn"))); }

  // A fake lp first in PATH: it records its arguments, one a line, and its standard
  // input, and adds a line to "runs" per call; it ends with `status`.
  void InstallFakeSpooler(int status = 0) {
    // "args" and "stdin" are overwritten and hold the last call only, while "runs" grows by one
    // line per call and so counts them.
    const std::filesystem::path bin = dir_ / "bin";
    std::filesystem::create_directories(bin);
    std::ofstream script(bin / "lp");
    script << "#!/bin/sh\n"
           << "d=$(dirname \"$0\")\n"
           << "printf '%s\\n' \"$@\" > \"$d/args\"\n"
           << "cat > \"$d/stdin\"\n"
           << "echo run >> \"$d/runs\"\n"
           << "exit " << status << "\n";
    // The script has to be flushed and closed before it can run: a file still open for writing
    // cannot be executed.
    script.close();
    chmod((bin / "lp").c_str(), 0755);
    // The saved path stays behind the fake directory because the script itself needs dirname and
    // cat; building on it rather than on the current PATH keeps repeated installs from piling up.
    setenv("PATH", (bin.string() + ":" + saved_path_).c_str(), 1);
  }
  // Gives an empty string for a file that does not exist, so "" for "runs" means that lp was not
  // started.
  std::string SpoolerFile(std::string_view name) const {
    const std::filesystem::path path = dir_ / "bin" / name;
    return std::filesystem::exists(path) ? AsText(ReadBytes(path)) : std::string();
  }

  std::string saved_path_;
};

struct PrintCase {
  const char* name;
  int16_t margin;
  std::string_view text;
  std::string bytes;
  int32_t row;
  int32_t column;
};

TEST_F(PrinterTest, PrintTextKeepsRowAndColumnWithTheMargin) {
  // The margin is printed as blanks after the carriage return and before the line feed. For
  // "a\r\nb\r\n" with margin 5 the column goes 1, 5, 6, 5 and the row ends at 2; a line feed alone
  // leaves the column where it is.
  const PrintCase cases[] = {
      {"plain text", 0, "abc", "abc", 0, 3},
      {"line feed adds a row", 0, "a\nb", "a\nb", 1, 2},
      {"margin after each carriage return", 5, "a\r\nb\r\n", "a\r     \nb\r     \n", 2, 5},
      {"carriage return alone", 5, "\r", "\r     ", 0, 5},
      {"form feed is a character", 0, "\f", "\f", 0, 1},
  };
  for (const PrintCase& c : cases) {
    SCOPED_TRACE(c.name);
    OutResetForTest();
    PrintToFile();
    SetBlock().margin = c.margin;
    // The result counts the characters passed in, not the margin blanks added: "\r" with margin 5
    // sends six bytes and returns 1.
    EXPECT_EQ(static_cast<int32_t>(c.text.size()), OutPrintText(c.text));
    EXPECT_EQ(c.bytes, Printed());
    EXPECT_EQ(c.row, OutPRow());
    EXPECT_EQ(c.column, OutPCol());
  }
}

struct QOutCase {
  const char* name;
  std::string_view items;
  std::vector<OutValue> values;
  std::string bytes;
  int32_t row;
  int32_t column;
};

TEST_F(PrinterTest, QuestionMarkOutputReachesThePrinterWhenSwitchedOn) {
  // With margin 5, "Zeile" ends at column 5 + 5 = 10. In the tabbed case the carriage return is
  // sent without margin blanks and the column restarts at 0, so five blanks and "x" give 6. After
  // the form feed the column is set to 5 without printing blanks, and "b" makes it 6.
  const QOutCase cases[] = {
      {"new line and text", "\nc", {"Zeile"sv}, "\r     \nZeile", 1, 10},
      {"tabbed text: bare carriage return", "\n\tc", {"x"sv}, "\r\n     x", 1, 6},
      {"form feed: column at the margin, row 0", "c\n\fc", {"a"sv, "b"sv}, "a\r     \n\fb", 0, 6},
  };
  for (const QOutCase& c : cases) {
    SCOPED_TRACE(c.name);
    OutResetForTest();
    PrintToFile();
    SetBlock().margin = 5;
    OutSetPrint(1);
    Print(c.items, c.values);
    EXPECT_EQ(c.bytes, Printed());
    EXPECT_EQ(c.row, OutPRow());
    EXPECT_EQ(c.column, OutPCol());
  }
  // The reset also turns the print switch off again, so the same kind of output must now leave the
  // file empty.
  OutResetForTest();
  PrintToFile();
  Print("c", {"aus"sv});
  EXPECT_EQ("", Printed());
}

TEST_F(PrinterTest, PrinterOnlyIgnoresTheSwitchesAndTheConsole) {
  PrintToFile();
  WinSetPos(3, 0);
  // 7 is the length of "\r\nDruck". Row 4 is checked because a new line on the console would have
  // moved there from row 3.
  EXPECT_EQ(7, OutPrinterOnly("\nc", std::vector<OutValue>{"Druck"sv}));
  EXPECT_EQ("\r\nDruck", Printed());
  EXPECT_EQ("", Row(4));
  EXPECT_EQ(0, OutSettingsBlock().print);
}

TEST_F(PrinterTest, EjectStartsANewPage) {
  PrintToFile();
  SetBlock().margin = 2;
  OutPrintText("a\r\nb\r\n");
  EXPECT_EQ(0, OutEject(0));
  // The eject sends the form feed first and then a carriage return, whose two margin blanks leave
  // the column at 2.
  EXPECT_EQ("a\r  \nb\r  \n\f\r  ", Printed());
  EXPECT_EQ(0, OutPRow());
  EXPECT_EQ(2, OutPCol());
}

// The handlers take no arguments, so they count here; a test that reads the count sets it to 0
// first.
int page_calls = 0;
void CountPage() {
  ++page_calls;
  OutPrintText("Fuss\r\n");  // would pass the page length again while the handler runs
}
void EjectPage() {
  ++page_calls;
  OutEject(0);
}

TEST_F(PrinterTest, PageHandlerRunsOncePerOverflowAndIsNotReentered) {
  PrintToFile();
  page_calls = 0;
  OutSetPageLength(2);
  OutSetPageHandler(CountPage);
  // The handler runs only when the row is greater than the page length: row 2 of 2 is still on the
  // page, the third line feed passes it.
  OutPrintText("1\r\n2\r\n");
  EXPECT_EQ(0, page_calls);
  OutPrintText("3\r\n");
  EXPECT_EQ(1, page_calls);
  // The overflow stays marked as reported until the row is back within the page, which the eject
  // below brings about by setting it to 0.
  OutPrintText("4\r\n5\r\n");
  EXPECT_EQ(1, page_calls);
  OutEject(0);
  OutPrintText("1\r\n2\r\n3\r\n");
  EXPECT_EQ(2, page_calls);

  OutResetForTest();
  PrintToFile();
  page_calls = 0;
  OutSetPageLength(1);
  OutSetPageHandler(EjectPage);
  // Each second line moves the row to 2, past the length 1, and the handler ejects back to row 0,
  // so six lines give three calls.
  for (int line = 0; line < 6; ++line) OutPrintText("z\r\n");
  EXPECT_EQ(3, page_calls);
  EXPECT_EQ(0, OutPRow());
}

TEST_F(PrinterTest, EjectWithFlagFillsThePageForTheHandler) {
  PrintToFile();
  page_calls = 0;
  OutSetPageLength(4);
  OutEject(1);  // no handler: a plain eject
  EXPECT_EQ("\f\r", Printed());
  OutSetPageHandler(CountPage);
  OutPrintText("a\r\n");
  // From row 1 three empty lines fill the page up to row 4. That equals the page length without
  // passing it, so the handler does not run yet.
  OutEject(1);
  EXPECT_EQ("\f\ra\r\n\r\n\r\n\r\n", Printed());
  EXPECT_EQ(4, OutPRow());
  EXPECT_EQ(0, page_calls);
  OutEject(1);  // the page is full: a real eject
  EXPECT_EQ(0, OutPRow());
  EXPECT_TRUE(Printed().ends_with("\f\r"));
}

TEST_F(PrinterTest, SetPrcMovesTheBookkeepingAndTellsReadiness) {
  PrintToFile();
  EXPECT_EQ(1, OutSetPrc(3, 7));
  EXPECT_EQ(3, OutPRow());
  EXPECT_EQ(7, OutPCol());
  EXPECT_EQ("", Printed());
}

TEST_F(PrinterTest, SayOnThePrinterMovesTheHeadFirst) {
  PrintToFile();
  OutSetDevice(1);
  // SAY reaches its place by printing: two line ends and five blanks. The next SAY lies left of
  // column 6 on the same row, so it starts with a carriage return; the third lies on an earlier
  // row, which can only be reached by an eject.
  ScrSay(2, 5, 'C', "x"sv);
  EXPECT_EQ("\r\n\r\n     x", Printed());
  ScrSay(2, 1, 'C', "y"sv);
  EXPECT_EQ("\r\n\r\n     x\r y", Printed());
  ScrSay(1, 0, 'N', 1.5);
  EXPECT_EQ("\r\n\r\n     x\r y\f\r\r\n      1.50", Printed());
  EXPECT_EQ(1, OutPRow());
  EXPECT_EQ("", Row(1));
  EXPECT_EQ("", Row(2));
  OutSetDevice(kOutDeviceScreen);
  ScrSay(2, 0, 'C', "Bild"sv);
  EXPECT_EQ("Bild", Row(2));
  EXPECT_TRUE(Printed().ends_with("1.50"));
}

TEST_F(PrinterTest, SayBeyondThePageEndsWhenTheHandlerEjects) {
  PrintToFile();
  page_calls = 0;
  OutSetPageLength(3);
  OutSetPageHandler(EjectPage);
  OutSetDevice(1);
  // The fourth line end takes the row to 4, past the length 3, and the handler ejects to row 0.
  // SAY sees that the row did not grow, stops moving down and prints there; otherwise it would
  // eject page after page without reaching row 10.
  ScrSay(10, 0, 'C', "unten"sv);
  EXPECT_EQ(1, page_calls);
  EXPECT_EQ(0, OutPRow());
  EXPECT_TRUE(Printed().ends_with("\f\runten"));
}

TEST_F(PrinterTest, SayLeftOfTheMarginPrintsAtTheMargin) {
  PrintToFile();
  SetBlock().margin = 4;
  OutSetDevice(1);
  OutPrintText("abcdef");
  // Column 2 lies inside the margin: the carriage return already lands on column 4, and no blanks
  // are added.
  ScrSay(0, 2, 'C', "x"sv);
  EXPECT_EQ("abcdef\r    x", Printed());
  EXPECT_EQ(0, OutPRow());
}

TEST_F(PrinterTest, NamesChooseThePrinterType) {
  const struct {
    std::string_view name;
    PrinterType type;
  } cases[] = {
      {"LPT1", PrinterType::kLpt1}, {"lpt1:", PrinterType::kLpt1}, {"Lpt2", PrinterType::kLpt2},
      {"COM1:", PrinterType::kCom1}, {"com2", PrinterType::kCom2}, {"LPT3", PrinterType::kFile},
      {"LPT1.TXT", PrinterType::kFile}, {"liste.prn", PrinterType::kFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OutSetPrinter(c.name);
    // The type is set before the device is opened, so this holds on a machine without these ports
    // too.
    EXPECT_EQ(c.type, OutPrinterType());
  }
  OutSetPrinter("liste.prn");
  EXPECT_GT(OutSettingsBlock().printer_handle, kStandardPrinter);
  EXPECT_TRUE(std::filesystem::exists(Path("liste.prn")));
  OutSetPrinter("");
  EXPECT_EQ(kStandardPrinter, OutSettingsBlock().printer_handle);
  EXPECT_EQ(PrinterType::kLpt1, OutPrinterType());
  // The directory does not exist and the open fails: the handle stays with the standard printer
  // although the type already says file.
  OutSetPrinter("kein/verzeichnis/liste.prn");
  EXPECT_EQ(kStandardPrinter, OutSettingsBlock().printer_handle);
  EXPECT_EQ(PrinterType::kFile, OutPrinterType());
}

TEST_F(PrinterTest, PrinterFileIsEmptiedAndNeverCreatedThroughALink) {
  testing::WriteBytes(Path("alt.prn"), {'a', 'l', 't'});
  OutSetPrinter("alt.prn");
  EXPECT_EQ("", AsText(ReadBytes(Path("alt.prn"))));
  // The link points to a name that does not exist; an open that followed it would create that
  // file.
  std::filesystem::create_symlink(dir_ / "nirgends" , dir_ / "falle.prn");
  OutSetPrinter("falle.prn");
  EXPECT_EQ(kStandardPrinter, OutSettingsBlock().printer_handle);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "nirgends"));
}

TEST_F(PrinterTest, WriteFailureSetsThePendingCodeAndOutputGoesOn) {
  OutSetPrinter("/dev/full");
  // /dev/full opens normally but refuses each write for lack of space. If it did not open, the
  // text would go to a spool job and the test would check something else.
  ASSERT_GT(OutSettingsBlock().printer_handle, kStandardPrinter);
  OutSetPrint(1);
  WinSetPos(0, 0);
  EXPECT_EQ(RuntimeError::kNone, FatalCode([] { OutQOut("c", std::vector<OutValue>{"weiter"sv}); }));
  EXPECT_EQ(RuntimeError::kWriteFailed, RtStatus());
  EXPECT_EQ("weiter", Row(0));
}

TEST_F(PrinterTest, SpoolerGetsTheJobAtTheEject) {
  InstallFakeSpooler();
  EXPECT_EQ(1, OutPrinterReady());
  OutSetPrint(1);
  // The literal is split because "e" is a hex digit and would be read as part of the escape before
  // it.
  Print("\nc", {"Gr\x81\xE1" "e"sv});
  EXPECT_EQ("", SpoolerFile("runs"));
  OutEject(0);
  EXPECT_EQ("run\n", SpoolerFile("runs"));
  EXPECT_EQ("-s\n-t\nZEMLAK\n", SpoolerFile("args"));
  // The job reaches lp as UTF-8 and ends with the form feed: it is submitted before the eject
  // prints its carriage return, which already opens the next job.
  EXPECT_EQ("\r\nGr\xC3\xBC\xC3\x9F" "e\f", SpoolerFile("stdin"));
  // What the eject leaves (a carriage return) prints no empty page.
  OutSetPrinter("");
  EXPECT_EQ("run\n", SpoolerFile("runs"));
  EXPECT_EQ(RuntimeError::kNone, RtStatus());
}

TEST_F(PrinterTest, SpoolerGetsThePendingJobWhenThePrinterChangesOrTheProgramEnds) {
  InstallFakeSpooler();
  OutPrintText("erste Liste\r\n");
  OutSetPrinter("datei.prn");
  EXPECT_EQ("run\n", SpoolerFile("runs"));
  EXPECT_EQ("erste Liste\r\n", SpoolerFile("stdin"));
  OutSetPrinter("");
  OutPrintText("zweite Liste");
  // The trap makes RtQuit throw instead of ending the test program, so the job submitted on the
  // way out can be examined.
  RtTrapQuitForTest(true);
  EXPECT_THROW(RtQuit(), RtQuitForTest);
  RtTrapQuitForTest(false);
  EXPECT_EQ("run\nrun\n", SpoolerFile("runs"));
  EXPECT_EQ("zweite Liste", SpoolerFile("stdin"));
}

TEST_F(PrinterTest, MissingOrFailingSpoolerIsReported) {
  // PATH names only a directory that has not been created yet, so no lp can be found.
  setenv("PATH", (dir_ / "bin").c_str(), 1);
  EXPECT_EQ(0, OutPrinterReady());
  OutPrintText("verloren");
  OutEject(0);
  EXPECT_EQ(RuntimeError::kWriteFailed, RtStatus());
  // Cleared by hand, so that the second failure has to set the code anew.
  RtSetStatus(RuntimeError::kNone);
  InstallFakeSpooler(1);
  OutPrintText("abgelehnt");
  OutEject(0);
  // This time lp did run; its exit status 1 alone causes the failure code.
  EXPECT_EQ("run\n", SpoolerFile("runs"));
  EXPECT_EQ(RuntimeError::kWriteFailed, RtStatus());
}

}  // namespace
}  // namespace zemlak
