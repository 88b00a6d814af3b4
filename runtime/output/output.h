#pragma once
// Line output (? and ??), the printer, the alternate and extra files, and the bell.
// Owns the block of output settings that menus and input forms save and restore, the
// printer's row, column and page state, the device SAY writes to, and the bell tone.
// A failed write to a file or the printer sets the pending code kWriteFailed and the output
// goes on to the other devices; nothing here hands a name to a shell.
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

namespace zemlak {

// The eight-word block of output settings, in this order.
struct OutSettings {
  int16_t reserved = 1;
  int16_t printer_handle = 4;  // 4: the standard printer; else an open printer file
  int16_t extra_file = -1;
  int16_t alternate_file = -1;
  int16_t console = 1;    // ? output goes to the current window
  int16_t print = 0;      // ? output goes to the printer
  int16_t extra = 0;      // ? output goes to the extra file
  int16_t alternate = 0;  // ? output goes to the alternate file
};
static_assert(sizeof(OutSettings) == 16);

// The handle of the standard printer: the system print spooler.
inline constexpr int16_t kStandardPrinter = 4;

// The one block of output settings; changes are seen by every module at once.
OutSettings& OutSettingsBlock();

// While it lives, ? output goes to the console only (console on; printer, extra and
// alternate file off). On leaving it puts the switches back and colour slots 0-2 of
// the window current then; the file and printer handles keep what they are by then,
// so that a file closed meanwhile is never written through a stale handle.
class OutConsoleOnly {
 public:
  OutConsoleOnly();
  ~OutConsoleOnly();
  OutConsoleOnly(const OutConsoleOnly&) = delete;
  OutConsoleOnly& operator=(const OutConsoleOnly&) = delete;

 private:
  OutSettings saved_;
  uint8_t colors_[3] = {};
};

// One value of an item string: a text for "c", "d" (a date YYYYMMDD), "x" (a field
// reference) and "@p" (a picture); a whole number for "n" and "@a" (a column); a
// logical for "l"; a number for "f".
using OutValue = std::variant<std::string_view, int32_t, bool, double>;

// ? / ??: formats `items` (case-insensitive: new line 10, carriage return 13, form
// feed 12, tab 9 (the margin's blanks), "c" "f" "n" "d" "l" "x" taking the next value
// in turn, "@a" a column to fill up to before the next item, "@p" a picture for the
// following "c" "f" "n" items, any other character unchanged) and sends the text to
// the console (at the window cursor, wrapping and scrolling; bell characters ring),
// the extra file, the alternate file and the printer, each when its switch is on.
// The further lines of a memo field then follow as new lines. An "x" naming no field
// raises kNoField; a missing value or one of the wrong kind is a programmer error.
// Returns the length of the formatted text.
int16_t OutQOut(std::string_view items, std::span<const OutValue> values);
// As OutQOut, sent to the printer only, whatever the print switch says.
int16_t OutPrinterOnly(std::string_view items, std::span<const OutValue> values);

// Sets the bell tone: `frequency` Hz for `duration` tenths of a second.
void OutTone(int32_t frequency, int32_t duration);
// Rings the bell with the current tone (the terminal's bell; on the Linux console
// with the tone's frequency and duration).
void OutBell();

// Sets the print switch. Returns 0.
int OutSetPrint(int16_t flag);

// Printer types, from the printer's name.
enum class PrinterType : int16_t { kLpt1 = 0, kLpt2 = 1, kCom1 = 2, kCom2 = 3, kFile = 4 };

// Prints `text`: a line feed adds 1 to the row; a carriage return sets the column to
// 0 and is followed by the margin's blanks (counted); any other character adds 1 to
// the column. A serial printer that is not ready ends the call with -1 (what was
// printed before stays). Then, when the row has passed the page length, the page
// handler is called once for this overflow (never while it runs). Returns the length.
int32_t OutPrintText(std::string_view text);
// Page eject. Flag 0, or no page handler, or a negative page length: row 0 and "\f\r"
// (the standard printer's job goes to the spooler after the form feed). Otherwise,
// while the row is below the page length, CR LF pairs fill the page. Returns 0.
int OutEject(int16_t flag);
// The printer row (lines since the last eject) and column (characters since the
// last carriage return).
int32_t OutPRow();
int32_t OutPCol();
// Sets row and column; returns OutPrinterReady().
int16_t OutSetPrc(int32_t row, int32_t column);
// 1 when the printer can take output now: the standard printer when the spooler
// exists; a port that is ready; a file whose position can be read. Else 0.
int16_t OutPrinterReady();
// Closes the printer file (the standard printer: hands its job to the spooler) and
// selects `name`: "" the standard printer; "LPT1" "LPT2" (/dev/lp0, /dev/lp1) and
// "COM1" "COM2" (/dev/ttyS0, /dev/ttyS1), also with ":" and in any case; any other
// name is a file, emptied or created (never through a symbolic link). A name that
// cannot be opened leaves the standard printer in use, with the name's type.
void OutSetPrinter(std::string_view name);
PrinterType OutPrinterType();

// Lines per page for the page handler (63 at start) and the handler (none at start;
// nullptr removes it).
using OutPageHandler = void (*)();
void OutSetPageLength(int32_t lines);
void OutSetPageHandler(OutPageHandler handler);

// Where SAY writes: kOutDeviceScreen, or any other value for the printer.
inline constexpr int16_t kOutDeviceScreen = 4;
void OutSetDevice(int16_t device);
// The output module's part of the start: makes SAY go to the printer while the device
// is the printer (the screen's printer hook). Call once after RtStart, before the
// first SAY; calling it again changes nothing.
void OutInit();
int16_t OutDevice();

// Closes the alternate file and opens `name` ("TXT" added when it has no extension)
// emptied or created new (never through a symbolic link), deny-all; "" only closes.
// Failure raises kOpenFailed. The alternate switch is a separate setting (OutSettingsBlock).
void OutSetAlternate(std::string_view name);
// Closes the alternate file and switches alternate output off.
void OutCloseAlternate();
// The extra file, opened and closed as the alternate file; its text goes through
// the runtime's sequential write buffer.
void OutSetExtra(std::string_view name);
void OutCloseExtra();

}  // namespace zemlak
