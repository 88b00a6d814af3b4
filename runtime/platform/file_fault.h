#pragma once
// Why a file failed, finer than the runtime error code: what the user can act on.
// The platform derives the operating-system reasons from errno; the table engine adds
// the faults it finds in a file itself (a missing memo file, a damaged header, a
// table that may only be read). Plain values; no OS header.
#include <cstdint>

namespace zemlak {

enum class FileFault : uint8_t {
  kNone,
  kOther,
  kNotFound,
  kNoPermission,
  kReadOnlyMedium,
  kInUse,  // a sharing lock held by another open
  kDiskFull,
  kDevice,
  kMemoMissing,
  kDamaged,
  kReadOnly,
};

}  // namespace zemlak
