/*
 * Keeps the running jobs as a stack linked through `outer_` and passes their progress to the
 * installed hook at a limited rate. The clock values belong to the outermost job, so jobs nested
 * in it share its delay and its display.
 */
#include "runtime/core/progress.h"

#include "runtime/platform/platform.h"

namespace zemlak {
namespace {

constexpr uint64_t kFirstShowMillis = 300;
constexpr uint64_t kShowEveryMillis = 100;

struct ProgressState {
  const RtProgressHook* hook = nullptr;
  RtJob* innermost = nullptr;
  uint64_t began = 0;      // when the outermost job began
  uint64_t shown = 0;      // when the hook last showed progress
  bool showing = false;    // the hook shows a job
};
ProgressState state;

}  // namespace

void RtSetProgressHook(const RtProgressHook* hook) { state.hook = hook; }

RtJob::RtJob(JobKind kind, uint64_t total, bool cancellable)
    : kind_(kind), total_(total), outer_(state.innermost) {
  cancellable_ = cancellable && (outer_ == nullptr || outer_->cancellable_);
  if (outer_ == nullptr) {
    state.began = platform::MonotonicMillis();
    state.shown = 0;
    state.showing = false;
  }
  state.innermost = this;
}

// Jobs must end in the reverse order of their beginning, as local objects do; this also runs when
// RtCancelled unwinds the job, so the display goes then too.
RtJob::~RtJob() {
  state.innermost = outer_;
  if (outer_ == nullptr && state.showing) {
    state.showing = false;
    if (state.hook != nullptr && state.hook->done != nullptr) state.hook->done();
  }
}

void RtJob::Check(uint64_t done) {
  const RtProgressHook* hook = state.hook;
  if (hook == nullptr) return;
  const uint64_t now = platform::MonotonicMillis();
  if (now - state.began < kFirstShowMillis) return;
  // Begun at 0, reports at 310, 390 and 410 ms show the first and the last; a skipped report does
  // not ask about cancelling either.
  if (state.showing && now - state.shown < kShowEveryMillis) return;
  state.shown = now;
  state.showing = true;
  if (hook->show != nullptr) hook->show(kind_, done, total_, cancellable_);
  if (cancellable_ && hook->cancel_requested != nullptr && hook->cancel_requested()) {
    throw RtCancelled{};
  }
}

}  // namespace zemlak
