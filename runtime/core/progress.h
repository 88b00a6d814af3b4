#pragma once
// Progress of the long jobs (walks through a table, sorts, copies, packs) and their
// cancel. A job holds an RtJob while it runs and reports how far it got through Step as
// often as it likes: only every 4096th report reads the clock. The hook the program
// installs shows the innermost job's progress from 0.3 s after the outermost one began,
// at most ten times a second, and is then asked whether the user cancelled. A cancel
// throws RtCancelled out of Step, never out of a job that may not be cancelled (nor out
// of any job inside one); the job's callers put back what it changed as the exception
// passes. Without a hook nothing is shown and nothing is cancelled. Owns the hook and
// the stack of running jobs; single-threaded.
#include <cstdint>

namespace zemlak {

// Thrown by RtJob::Step when the user cancelled the job.
struct RtCancelled {};

// What a job does, for the hook to name it in its own language.
enum class JobKind : uint8_t { kSearch, kPack, kCopy, kIndex, kCheck };

struct RtProgressHook {
  // Shows that a job of `kind` has done `done` of `total` units (total 0: unknown), and
  // whether it may be cancelled.
  void (*show)(JobKind kind, uint64_t done, uint64_t total, bool cancellable) = nullptr;
  // Whether the user asked to cancel (Esc, an end signal).
  bool (*cancel_requested)() = nullptr;
  // The shown job ended: the display goes.
  void (*done)() = nullptr;
};
// Installs `hook` (nullptr: none); the hook must outlive every job.
void RtSetProgressHook(const RtProgressHook* hook);

class RtJob {
 public:
  // A job of `total` units; `cancellable` false makes it, and every job inside it,
  // impossible to cancel (a step that must complete once begun).
  RtJob(JobKind kind, uint64_t total, bool cancellable = true);
  ~RtJob();
  RtJob(const RtJob&) = delete;
  RtJob& operator=(const RtJob&) = delete;

  // `done` units of the job are done. May throw RtCancelled (see above).
  void Step(uint64_t done) {
    if ((++calls_ & 4095) == 0) Check(done);
  }
  // As Step, reading the clock every time: for steps that take long each.
  void StepNow(uint64_t done) { Check(done); }

 private:
  void Check(uint64_t done);

  JobKind kind_;
  uint64_t total_;
  bool cancellable_;
  RtJob* outer_;
  uint32_t calls_ = 0;
};

}  // namespace zemlak
