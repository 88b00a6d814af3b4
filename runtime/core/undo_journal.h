#pragma once
// The undo journal of this session: before any byte of a journaled file (a table, its
// memo file, its indexes) changes, the bytes it replaces are on the disk in the journal
// (undo_format.h) in the user's state directory (undo_store.h). It sits on the file
// layer's change hook, so every path that writes (cache write-back, header rewrites,
// memo blocks, index pages, a PACK's renames) is journaled without knowing of it.
// Changes are grouped as the program says (UndoBegin / UndoEnd); a write outside any
// group is a group of its own. One table is attached at a time. Owns the session's
// segment, held for itself until detached.
//
//   disabled --UndoEnable--> enabled --UndoAttach--> attached --UndoBegin--> in a group
//                                          ^  UndoDetach |   <--UndoEnd------
// The segment is made at the first group that changes something; a session that
// changes nothing leaves no file.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "runtime/core/error_codes.h"
#include "runtime/core/undo_format.h"

namespace zemlak {

struct UndoConfig {
  std::string dir;                        // the state directory; "" turns journaling off
  uint64_t limit = uint64_t{64} << 20;    // bytes per table
  int64_t days = 30;                      // sessions older than this go
};
// The state directory and the bound from the environment: ZEMLAK_UNDO_BYTES (a number,
// with K, M or G; 0 turns journaling off), ZEMLAK_UNDO_DAYS (whole days, at least 1).
UndoConfig UndoConfigFromEnvironment();

// Installs the change hook; sessions older than the bound's days are removed from the
// whole state directory. A config with an empty dir leaves journaling off.
void UndoEnable(const UndoConfig& config);
// Detaches and removes the hook.
void UndoDisable();
bool UndoEnabled();
const UndoConfig& UndoCurrentConfig();

// Journals the table at `table` (any name of it; its absolute path names its journal),
// with its memo file (""  for none) and its indexes. Attaching another table detaches
// the first; attaching the same one again adds files. Does nothing while disabled.
void UndoAttach(std::string_view table, std::string_view memo = {},
                std::span<const std::string> indexes = {});
// Closes the session's segment (complete), or does nothing.
void UndoDetach();
// Whether the file at absolute path `path` is one of the attached table's.
bool UndoAttached(std::string_view path);
// The attached table's absolute path and journal directory ("" when none).
const std::string& UndoTablePath();
const std::string& UndoTableDirectory();

// What a group is, for its description (texts UTF-8).
struct UndoChange {
  undo::GroupKind kind = undo::GroupKind::kChange;
  undo::ChangeKind change = undo::ChangeKind::kNone;
  uint32_t record = 0;
  std::string field;
  std::string old_value;
  undo::GroupRef target;  // for kUndo and kAbandon
  bool keep_replaced = true;  // false: a replaced file is not kept (not undoable)
  bool settling = false;      // the take-back of a group cut short (never redone)
  bool always = false;        // written even when it changes nothing (kAbandon)
};
// Opens a group, with `reserve` bytes of journal space made sure of first (the bound
// kept by removing the oldest sessions). Refuses (the failure noted: the journal's name
// and the reason, kDiskFull for a full disk) with kWriteFailed before anything is
// written, and with kNone and nothing opened when not attached.
RuntimeError UndoBegin(const UndoChange& change, uint64_t reserve);
// Closes the group: with the files it changed, their state afterwards and `new_value`
// on the disk. A group that changed nothing leaves nothing.
void UndoEnd(std::string_view new_value = {});
bool UndoInGroup();
// The last group closed in this session.
undo::GroupRef UndoLastGroup();

// Bytes the attached table's journal holds now, this session's and what its F4s kept
// included.
uint64_t UndoJournalBytes();

// The session's identity and its live segment (-1 / "" before it is made).
uint64_t UndoSessionId();
int UndoSegmentHandle();
const std::string& UndoSegmentPath();

}  // namespace zemlak
