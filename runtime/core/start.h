#pragma once
// Start-up and orderly end of the runtime. RtStart builds the block pool from the
// memory budget; RtQuit runs the registered end steps of the modules above the core
// in a fixed order and ends the process. Nothing below the application exits otherwise.
//
// Hooks: a lower module offers them, a higher one fills them by an explicit call,
// never by a static initialiser. The whole wiring:
//   hook (offered by)                       filled by                 when
//   quit steps kReleaseLocks, kCloseTables  table (work_area.cpp)     first DbOpen
//   quit step kRestoreScreen (core)         screen (window.cpp)       ScrInit
//   quit step kCloseAlternate (core)        output (output.cpp)       first output file opened
//   banner writer (core RtSetBannerWriter)  screen (window.cpp)       ScrInit
//   error handler (core RtSetErrorHandler)  app (cli.cpp)             CliMain
//   CLEAR registry kWindow (core settings)  screen (window.cpp)       ScrInit
//   CLEAR registry kTypeahead               input (keyboard.cpp)      KbdInit
//   CLEAR registry kPrompts                 input (menu.cpp)          first MenuPrompt
//   CLEAR registry kGets                    ui (get_read.cpp)         first GET
//   picture hook (values ValSetPictureHook) ui (picture.cpp)          UiInit
//   menu exit code (input MenuSetExitCodeHook) ui (get_read.cpp)      UiInit
//   SAY field reader (screen ScrSetFieldReader) ui (get_value.cpp)    UiInit
//   memo GET handler (ui UiSetMemoGetHandler)  ui (memo_edit.cpp)     UiInit
//   SAY to the printer (screen ScrSetPrinterSay) output (printer.cpp) OutInit
//   start step kDetectNetwork (core)        table (locking.cpp)       DbInit
//   memo printer (table DbSetMemoPrinter)   output (output.cpp)       ? of a memo field
// The application calls DbInit, RtStart, then UiInit and OutInit, then KbdInit and
// ScrInit for the screen.
#include <cstdint>

namespace zemlak {

// Installs the signal handlers, clears the critical-error flag, and builds the pool
// from the platform memory budget (block size taken when 1000 < size < 65000, else
// 16384): all but one block's worth of the budget after a 10240-byte start reserve
// and the block table, the rest becoming the write buffer (at most 65535 bytes).
// Returns the block count. Errors kNoReserve .. kNoWriteBuffer are fatal. Call once.
uint16_t RtStart(uint16_t mode, uint32_t block_size);

// Steps of start-up that modules above the core fill (a module registers its own,
// before RtStart runs); RtStart runs them after installing the signal handlers and
// before building the pool.
enum class StartStep { kDetectNetwork };
void RtSetStartStep(StartStep step, void (*operation)());

// Block size and block count of the pool (0 blocks before RtStart).
uint32_t RtBlockSize();
uint16_t RtBlockCount();

// The steps of the orderly end, run in this order by RtQuit.
enum class QuitStep { kReleaseLocks, kCloseTables, kCloseAlternate, kRestoreScreen };
// Registers the operation of a step (nullptr removes it); a module registers its own.
void RtSetQuitStep(QuitStep step, void (*operation)());

// Whether the orderly end has begun: what runs in its steps must not wait for input.
bool RtEnding();

// Orderly end: the steps above, then process end with the status code as exit
// status modulo 256 (after a fatal error 1 in place of 0).
[[noreturn]] void RtQuit();

}  // namespace zemlak
