#pragma once
// The undo journal read back: every group of a table's journal in the order it was
// written, which of them are in effect, and taking the newest back byte for byte. A
// group is taken back only when its files are as the journal left them: the size, the
// time of the last change and the identity the journal recorded last, and the bytes it
// would replace, checked against the checksums of what the group wrote. Taking back is
// itself journaled (a group of kind kUndo), so that taking back a take-back is a redo,
// and a take-back cut short is taken back by the next open.
//
// In effect: a change pushes itself; a kUndo of the group on top pops it (a redo can
// then take the kUndo back, which pushes its target again); a new change forgets what
// could be redone. A group cut short stays on top until it is taken back or abandoned.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/core/undo_format.h"

namespace zemlak {

struct UndoGroupView {
  undo::GroupRef ref;
  int64_t session_started = 0;
  uint32_t process = 0;
  undo::BeginRecord begin;
  bool complete = false;
  std::string new_value;
  // The ranges and replaces in the order written, each with its file's path.
  struct Change {
    undo::RecordKind kind = undo::RecordKind::kRange;
    std::string path;
    undo::RangeRecord range;
    undo::ReplaceRecord replace;
  };
  std::vector<Change> changes;
  std::vector<std::pair<std::string, undo::FileState>> states;
  bool held = false;        // its segment is this session's (being written)
  int taken_back_by = -1;   // the group (index) that took it back, while in effect so
};

struct UndoHistory {
  std::vector<UndoGroupView> groups;  // oldest first
  std::vector<size_t> done;           // in effect, oldest first
  std::vector<size_t> redoable;       // kUndo groups a redo takes back, newest last
  uint32_t other_sessions = 0;        // segments of running sessions that could not be read
};

// Every group of the journal in `table_dir` (this session's live segment read through
// its own handle).
UndoHistory UndoLoadHistory(std::string_view table_dir);

// Why a group cannot be taken back.
enum class UndoRefusal {
  kNone,
  kNothing,       // nothing in effect (or nothing to redo)
  kIrreversible,  // it kept nothing to take it back with (an F4 beyond the bound), or
                  // an earlier change cut short could not be taken back
  kChangedSize,   // a file's size is not what the journal recorded
  kChangedTime,   // a file was changed (its time) since the journal's last record
  kChangedBytes,  // the bytes to be replaced are not those the journal wrote
  kKeptMissing,   // a file an F4 kept is gone
  kInUse,         // a file is open elsewhere
  kForeign,       // a file lies beside no file of the table's, nor is it attached (a
                  // journal is never trusted to write anywhere else)
  kJournal,       // the take-back could not be journaled (full disk: FileLastFailure)
  kFailed,        // a file could not be changed (FileLastFailure)
};
struct UndoOutcome {
  UndoRefusal refusal = UndoRefusal::kNone;
  std::string file;           // the file a refusal is about
  undo::BeginRecord change;   // the change taken back (or refused)
  std::string new_value;
};

// Takes back the newest change in effect of the attached table (and the writes
// outside any change above it), or with `redo` the newest take-back a redo may take
// back. The table's files must be closed. Needs UndoAttach of the table.
UndoOutcome UndoTakeBack(bool redo = false);
// What UndoTakeBack would take back, without changing anything (kNothing when nothing).
std::optional<UndoGroupView> UndoNext(bool redo = false);

// After a crash: takes back the group of a dead session that was cut short on top of
// the journal of the table at `table` (journaled, attached for it), or gives it up
// when its files do not allow it (while others have a file open, or the journal cannot
// be written, nothing is done: the next open tries again). kNone when there was none; `change` says what the
// group was.
enum class UndoSettled { kNone, kTakenBack, kGivenUp };
struct UndoSettlement {
  UndoSettled result = UndoSettled::kNone;
  undo::ChangeKind change = undo::ChangeKind::kNone;
};
UndoSettlement UndoSettle(std::string_view table);

}  // namespace zemlak
