/*
 * Handles collected by Add are closed at destruction, without their pending buffered bytes, unless
 * Keep removed them first.
 */
#include "runtime/table/copy_job.h"

#include <algorithm>

#include "runtime/core/cache.h"
#include "runtime/core/file.h"

namespace zemlak::table_internal {

void CloseOutput(int handle) {
  if (handle < 0) return;
  // Must precede the close, or a later flush could write to a closed or reused handle.
  CacheDropBufferedWrite(handle);
  FileClose(handle);
}

OutputFiles::~OutputFiles() {
  for (const int handle : handles_) CloseOutput(handle);
}

int OutputFiles::Add(int handle) {
  // A failed open's negative handle is returned unrecorded, for the caller to test.
  if (handle >= 0) handles_.push_back(handle);
  return handle;
}

void OutputFiles::Keep(int handle) { std::erase(handles_, handle); }

}  // namespace zemlak::table_internal
