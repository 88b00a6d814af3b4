#pragma once
// Runtime errors: the pending status code, fatal errors and signals.
// A fatal error writes the banner through the installed banner writer (standard
// error until the screen installs the window writer) and ends the program through
// the orderly end. Nothing here ever throws.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/core/error_codes.h"

namespace zemlak {

// The pending status code: recorded by operations that go on after a failure,
// and the exit status of an orderly end. Starts at kNone.
RuntimeError RtStatus();
void RtSetStatus(RuntimeError code);

// Fatal error `code`: banner (or the installed handler), then RtQuit. A fatal error
// raised while another one is being handled ends the process at once with exit
// status `code`. After a fatal error the exit status is never 0.
[[noreturn]] void RtError(RuntimeError code);

// Passes `code` to the installed error handler (status := code first); without a
// handler nothing happens. Always returns 0.
int RtSignal(RuntimeError code);

// Writes the two banner lines "Qyb Laufzeitfehler! Fehlercode ist <code>" and
// "Programm beendet." through the banner writer; for an error of a file, a third line
// names the file and the reason (RtReasonLine).
void RtBanner(RuntimeError code);
// The German line "Datei NAME: reason (detail)" for a fatal error `code` that a file
// caused, from the file layer's last failure (UTF-8); empty when there is none.
std::string RtReasonLine(RuntimeError code);

// Number of fatal errors begun (0 or more); only grows.
uint16_t RtErrorDepth();

using RtErrorHandler = void (*)(RuntimeError code);
// Installs (or with nullptr removes) the error handler of signals and fatal errors.
void RtSetErrorHandler(RtErrorHandler handler);

// Writes `text` (code page 437) in attribute 7, at column 0 of the row below the
// cursor when `new_row`, else at the cursor. nullptr restores the standard-error writer.
using RtBannerWriter = void (*)(std::string_view text, bool new_row);
void RtSetBannerWriter(RtBannerWriter writer);

}  // namespace zemlak
