#pragma once
// How the program shows the progress of long jobs (runtime/core/progress.h) and hears
// a cancel. The viewer: a line at the right of the status line, put back when the job
// ends; Esc (other keys stay typed ahead) or an end signal cancels. The command line: a
// bar on standard error when that is a terminal (nothing otherwise), removed when the
// job ends; an end signal cancels.
#include <cstdint>
#include <string>

#include "runtime/core/progress.h"

namespace zemlak {

// Installs the viewer's progress line.
void UseProgressLine();
// Installs the command line's progress bar.
void UseProgressBar();

// The progress line's text for a job of `kind` at `done` of `total` (cp437, at most 37
// characters), and the bar's (at most 79), as they show them.
std::string ProgressLineText(JobKind kind, uint64_t done, uint64_t total, bool cancellable);
std::string ProgressBarText(JobKind kind, uint64_t done, uint64_t total);

}  // namespace zemlak
