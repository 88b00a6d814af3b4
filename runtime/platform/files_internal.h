#pragma once
// The descriptor helpers that the platform's file units share.
#include <sys/types.h>

#include <string>

#include "runtime/platform/platform.h"

namespace zemlak::platform {

// The result of a failed OS call: the errno noted (NoteOsError) and turned into the
// runtime code of `op`.
IoResult Failure(FileOp op, int error_number);
// Takes the DOS sharing lock on `fd` (deny-all when `exclusive`); false only when
// another open holds a conflicting one.
bool LockSharing(int fd, bool exclusive);
// open(2) with close-on-exec, retried on EINTR; the descriptor is moved out of 0..2.
// -1 with errno on failure.
int OpenRaw(const std::string& path, int flags, mode_t mode);
// The fault seam's count of one file operation beginning (files.cpp): the errno it
// must fail with, or 0. Every file call of this layer passes it first.
int SeamBegin(FileOp op, int fd = -1, std::string_view path = {});

}  // namespace zemlak::platform
