#pragma once
// Every code the runtime raises, records as pending or signals, by name, and the one
// table of their meanings that the viewer and the command line show to users.
// The numbers are the runtime's stable exit statuses and banner codes: never renumber.
#include <cstdint>
#include <string_view>

#include "runtime/platform/file_fault.h"

namespace zemlak {

enum class RuntimeError : uint16_t {
  kNone = 0,
  kCommandFailed = 1,     // exit status of a command that found problems or refused; never raised
  kOpenFailed = 2,        // a file cannot be opened or created
  kUsage = 2,             // exit status of a wrong command line; never raised
  kCancelled = 130,       // exit status of a command an end signal cancelled; never raised
  kAlreadyOpen = 3,       // the table is already open in another work area
  kCheckLoss = 3,         // exit status of a check whose problems lose data when mended; never raised
  kNoTable = 7,           // no table is open in the current work area
  kNoRecord = 8,          // the browser finds no visible record
  kBadArea = 11,          // a work area name is neither alias, number nor letter
  kNoField = 20,          // a reference names no field
  kMemoMissing = 41,      // a table announces a memo file that does not exist
  kOutOfMemory = 43,      // the heap cannot satisfy an allocation
  kTooLarge = 44,         // a heap request is larger than one block can hold
  kNoBlockToLend = 47,    // no cache block can be lent to the index builder
  kHeapDamaged = 48,      // a heap guard word is missing
  kNoKeyFunction = 123,   // no key function is registered for an index file
  kNoMemoHandler = 700,   // GET on a memo field without a memo handler
  kNotATable = 800,       // the file is not a table, or its header is damaged
  kNoSavedScreen = 900,   // a saved screen of that name does not exist
  kTruncateFailed = 1410, // cutting a file to its new length failed
  kNoWindow = 2001,       // a window of that name does not exist
  kNotInIndex = 2307,     // the current record is not in the controlling index
  kIndexDamaged = 2308,   // an index file's header or pages are damaged
  kWriteFailed = 3001,    // a write wrote fewer bytes than asked
  kReadFailed = 3002,     // a read failed
  kSeekFailed = 3003,     // positioning within a file failed
  kReadOnly = 3004,       // a change to a table that may only be read
  kPackShared = 4000,     // PACK, REINDEX or SORT TO in shared mode
  kFileLockFailed = 4001, // shared mode: locking the file or a new record failed
  kRecordLockFailed = 4002,  // shared mode: locking a record failed
  kNoReserve = 4302,      // start-up: the reserve cannot be allocated
  kNoBlockTable = 4304,   // start-up: the block table cannot be allocated
  kTooFewBlocks = 4305,   // start-up: fewer than three blocks fit
  kNoBlock = 4306,        // start-up: a block cannot be allocated
  kNoWriteBuffer = 4307,  // start-up: the write buffer cannot be allocated
  kFreeOutsideHeap = 4801,  // a chunk is freed that lies outside its heap block
  kHeapFull = 4802,       // the heap would need more than its block limit
};

constexpr uint16_t ErrorNumber(RuntimeError code) { return static_cast<uint16_t>(code); }

enum class ErrorLanguage { kGerman, kEnglish };

// What `code` means to a user, one short phrase without a final stop; empty for a
// code without a text (kNone, and numbers outside the table).
std::string_view RtErrorText(RuntimeError code, ErrorLanguage language);

// What `fault` means to a user, one short phrase without a final stop; empty for kNone.
std::string_view RtFileFaultText(FileFault fault, ErrorLanguage language);

}  // namespace zemlak
