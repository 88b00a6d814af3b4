/*
 * Rebuilds a table's undo history from its journal segments and takes groups of changes back.
 * UndoLoadHistory decodes the segments into groups, and Replay works out which are in effect and
 * which can be redone; the history is loaded afresh for each operation, not kept. TakeBackGroup
 * lets Verify check the files against the journal without writing, then Apply writes the
 * before-images back as a new journal group. Redo is therefore the same operation, applied to a
 * take-back. UndoSettle uses the same path for a group left without its end record.
 */
#include "runtime/core/undo_history.h"

#include <algorithm>
#include <map>

#include "runtime/core/file.h"
#include "runtime/core/undo_journal.h"
#include "runtime/core/undo_store.h"
#include "runtime/platform/platform.h"
#include "runtime/platform/state_files.h"

namespace zemlak {
namespace {

using undo::GroupKind;
using undo::RecordKind;

// Apply counts just the data bytes of the changes; this comes on top, as record heads, paths and
// the end record are not in that count.
constexpr uint64_t kReserveExtra = 64 * 1024;

// Reads through the handle the journal already holds instead of opening the segment by path. A
// read that returns less than the measured size trims the buffer to what arrived.
bool ReadOwnSegment(std::string& bytes) {
  const int fd = UndoSegmentHandle();
  const platform::IoResult end = platform::SeekFile(fd, 0, 2);
  if (!end.ok()) return false;
  bytes.assign(static_cast<size_t>(end.value), '\0');
  const platform::IoResult got =
      platform::ReadFileAt(fd, 0, {reinterpret_cast<uint8_t*>(bytes.data()), bytes.size()});
  if (got.ok()) bytes.resize(static_cast<size_t>(got.value));
  return got.ok();
}

// Appends one segment's groups to the history. The session record must come first, because its id
// is half of each group's reference. File numbers count within one segment, so the path map lives
// for one call, and a number without a file record gives an empty path.
void ReadGroups(const undo::Decoded& decoded, bool held, UndoHistory& h) {
  if (decoded.records.empty() || decoded.records[0].kind != RecordKind::kSession) return;
  const undo::SessionRecord& session = decoded.records[0].session;
  std::map<uint8_t, std::string> paths;
  // Index of the group being filled, -1 between groups. It is an index because push_back may move
  // the groups. A begin that follows an unended group takes over, and the earlier one stays
  // incomplete.
  int current = -1;
  for (const undo::Record& r : decoded.records) {
    switch (r.kind) {
      case RecordKind::kSession: break;
      case RecordKind::kFile: paths[r.file.file] = r.file.path; break;
      case RecordKind::kBegin: {
        UndoGroupView g;
        g.ref = {session.session, r.begin.group};
        g.session_started = session.started;
        g.process = session.process;
        g.begin = r.begin;
        g.held = held;
        h.groups.push_back(std::move(g));
        current = static_cast<int>(h.groups.size() - 1);
        break;
      }
      case RecordKind::kRange:
      case RecordKind::kReplace: {
        if (current < 0) break;
        UndoGroupView::Change c;
        c.kind = r.kind;
        const uint8_t file = r.kind == RecordKind::kRange ? r.range.file : r.replace.file;
        c.path = paths[file];
        c.range = r.range;
        c.replace = r.replace;
        h.groups[static_cast<size_t>(current)].changes.push_back(std::move(c));
        break;
      }
      case RecordKind::kEnd: {
        if (current < 0 || h.groups[static_cast<size_t>(current)].begin.group != r.end.group) break;
        UndoGroupView& g = h.groups[static_cast<size_t>(current)];
        g.complete = true;
        g.new_value = r.end.new_value;
        // States are stored under the path, since LatestState compares them across segments, where
        // the file numbers differ.
        for (const undo::FileState& s : r.end.states) g.states.emplace_back(paths[s.file], s);
        current = -1;
        break;
      }
    }
  }
}

// Gives -1 when no loaded group has this reference, as for the default target of an ordinary
// change.
int IndexOf(const UndoHistory& h, const undo::GroupRef& ref) {
  for (size_t i = 0; i < h.groups.size(); ++i) {
    if (h.groups[i].ref == ref) return static_cast<int>(i);
  }
  return -1;
}

// Walks the groups in load order with two stacks: done holds groups in effect, redoable holds
// take-backs. Changes A and B followed by take-back U of B leave done = A and redoable = U. A redo
// targeting U then empties redoable and puts B back on done.
void Replay(UndoHistory& h) {
  for (size_t i = 0; i < h.groups.size(); ++i) {
    UndoGroupView& g = h.groups[i];
    const int t = IndexOf(h, g.begin.target);
    switch (g.begin.kind) {
      case GroupKind::kChange:
      case GroupKind::kHousekeeping:
        h.done.push_back(i);
        // Once something else has been written, the files no longer match what the take-backs
        // left, so the redo chain ends here.
        h.redoable.clear();
        break;
      case GroupKind::kAbandon:
        // The abandon takes its target's place on done. Verify refuses an abandon as irreversible,
        // which keeps what lies beneath it out of reach.
        if (t >= 0 && !h.done.empty() && h.done.back() == static_cast<size_t>(t)) h.done.pop_back();
        h.done.push_back(i);
        h.redoable.clear();
        break;
      case GroupKind::kUndo:
        if (!g.complete) {
          // A take-back cut short is in effect as a change until it is taken back.
          h.done.push_back(i);
          h.redoable.clear();
        } else if (t >= 0 && !h.done.empty() && h.done.back() == static_cast<size_t>(t)) {
          h.done.pop_back();
          h.groups[static_cast<size_t>(t)].taken_back_by = static_cast<int>(i);
          // The take-back itself is pushed, not its target, because redo takes back group i. A
          // settling one stays out: redoing it would bring back half a change.
          if ((g.begin.flags & undo::kSettling) == 0) h.redoable.push_back(i);
        } else if (t >= 0 && !h.redoable.empty() && h.redoable.back() == static_cast<size_t>(t)) {
          // A redo: the take-back is taken back, its target is in effect again.
          h.redoable.pop_back();
          const int again = IndexOf(h, h.groups[static_cast<size_t>(t)].begin.target);
          // The redo group goes on neither stack, so the next undo targets the original change
          // again.
          if (again >= 0) {
            h.groups[static_cast<size_t>(again)].taken_back_by = -1;
            h.done.push_back(static_cast<size_t>(again));
          }
        }
        break;
    }
  }
}

// The state the journal recorded last for `path`; none when it recorded none.
std::optional<undo::FileState> LatestState(const UndoHistory& h, const std::string& path) {
  // The scan runs to the end so that the last entry wins. Groups since taken back count as well:
  // the file on disk follows the latest write, whichever group made it.
  std::optional<undo::FileState> latest;
  for (const UndoGroupView& g : h.groups) {
    for (const auto& [p, s] : g.states) {
      if (p == path) latest = s;
    }
  }
  return latest;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Whether the journal may write `path`: a file of the attached table's directory, or
// one attached.
bool Ours(const std::string& path) {
  // Without the test for an empty table path, a path with no slash would match it, as both
  // directories would be empty.
  return !UndoTablePath().empty() &&
         (DirectoryOf(path) == DirectoryOf(UndoTablePath()) || UndoAttached(path));
}

// A file as it will be once the later changes of a group are taken back.
struct Simulated {
  std::string source;  // where its bytes are read now
  // Size at this point of the simulation; it can differ from the size of source on disk.
  uint64_t size = 0;
  platform::FileId id;
  bool exists = false;
  // Later entries win where they overlap, as they come from older changes.
  std::vector<std::pair<uint64_t, std::string>> overlays;  // restored, in order
};

Simulated Start(const std::string& path) {
  Simulated f;
  f.source = path;
  platform::FileStamp stamp;
  f.exists = platform::StampAt(path, stamp);
  f.size = stamp.size;
  f.id = stamp.id;
  return f;
}

// The bytes [offset, offset + length) of the simulated file; false when it has fewer.
bool SimulatedBytes(const Simulated& f, uint64_t offset, uint32_t length, std::string& out) {
  if (offset + length > f.size) return false;
  out.assign(length, '\0');
  platform::OpenRequest request;
  const platform::IoResult opened = platform::OpenFile(f.source, request);
  if (!opened.ok()) return false;
  const int fd = static_cast<int>(opened.value);
  const platform::IoResult got =
      platform::ReadFileAt(fd, static_cast<int64_t>(offset), {reinterpret_cast<uint8_t*>(out.data()), length});
  platform::CloseFile(fd);
  if (!got.ok()) return false;
  // Each overlay is clipped to the wanted range. Ten bytes at 100 and a request for 20 bytes at
  // 105 give lo = 105 and hi = 110, so bytes 5 to 9 go to out[0] to out[4].
  for (const auto& [at, bytes] : f.overlays) {
    const uint64_t lo = std::max(at, offset);
    const uint64_t hi = std::min(at + bytes.size(), offset + length);
    for (uint64_t p = lo; p < hi; ++p) out[p - offset] = bytes[p - at];
  }
  // Bytes past what the file holds read as the zeros an extension would give.
  if (static_cast<uint64_t>(got.value) < length) {
    // The file on disk can be shorter than the simulated one, when a change that shortened it has
    // been taken back in the simulation. Positions covered by an overlay keep their restored
    // bytes.
    for (uint64_t p = static_cast<uint64_t>(got.value); p < length; ++p) {
      bool covered = false;
      for (const auto& [at, bytes] : f.overlays) covered = covered || (offset + p >= at && offset + p < at + bytes.size());
      if (!covered) out[p] = '\0';
    }
  }
  return true;
}

// Checks that group `g` can be taken back as its files are now; `lenient` for a group
// cut short, whose last change may or may not have happened. `skip` marks the changes
// that need no taking back.
UndoOutcome Verify(const UndoHistory& h, const UndoGroupView& g, bool lenient,
                   std::vector<bool>& skip) {
  UndoOutcome out;
  // Filled before the first check, so that a refusal can still describe the change.
  out.change = g.begin;
  out.new_value = g.new_value;
  const auto refuse = [&out](UndoRefusal why, const std::string& file) {
    out.refusal = why;
    out.file = file;
    return out;
  };
  if (g.begin.kind == GroupKind::kAbandon || (g.begin.flags & undo::kIrreversible) != 0) {
    return refuse(UndoRefusal::kIrreversible, {});
  }
  // The paths come from the journal, so all of them are checked before a file is looked at. A kept
  // file must also carry the kept mark in its path; an empty one passes here and is refused
  // further down as irreversible.
  for (const UndoGroupView::Change& c : g.changes) {
    if (!Ours(c.path) ||
        (c.kind == RecordKind::kReplace && !c.replace.kept.empty() &&
         c.replace.kept.find(undo::kKeptMark) == std::string::npos)) {
      return refuse(UndoRefusal::kForeign, c.path);
    }
  }
  std::map<std::string, Simulated> files;
  for (const UndoGroupView::Change& c : g.changes) {
    if (files.count(c.path) != 0) continue;
    files[c.path] = Start(c.path);
    // A group cut short has no end record, so no recorded state describes its files. The checks
    // per change below still apply.
    if (lenient) continue;
    const std::optional<undo::FileState> last = LatestState(h, c.path);
    const Simulated& f = files[c.path];
    if (!last || !f.exists || f.size != last->size) return refuse(UndoRefusal::kChangedSize, c.path);
    if (f.id.device != last->device || f.id.inode != last->inode) {
      return refuse(UndoRefusal::kChangedBytes, c.path);
    }
    platform::FileStamp stamp;
    platform::StampAt(c.path, stamp);
    if (stamp.modified_ns != last->modified_ns) return refuse(UndoRefusal::kChangedTime, c.path);
  }
  skip.assign(g.changes.size(), false);
  // Newest first, so that each change is checked against the file as taking back the newer ones
  // leaves it. If one range grew the file from 100 to 120 and the next from 120 to 150, the second
  // needs size 150 and sets 120, which the first then expects.
  for (size_t k = g.changes.size(); k-- > 0;) {
    const UndoGroupView::Change& c = g.changes[k];
    Simulated& f = files[c.path];
    // Just the newest change of a cut-short group is in doubt; the older ones get the full check.
    const bool last_of_cut = lenient && k + 1 == g.changes.size();
    if (c.kind == RecordKind::kRange) {
      if (!last_of_cut) {
        std::string bytes;
        if (f.size != c.range.size_after) return refuse(UndoRefusal::kChangedSize, c.path);
        if (!SimulatedBytes(f, c.range.offset, c.range.new_length, bytes) ||
            undo::Checksum(bytes) != c.range.new_sum) {
          return refuse(UndoRefusal::kChangedBytes, c.path);
        }
      }
      // Also added when the check was skipped: putting the old bytes back gives the same result
      // whether or not the write took place.
      f.overlays.emplace_back(c.range.offset, c.range.old_bytes);
      f.size = c.range.size_before;
      continue;
    }
    const undo::ReplaceRecord& r = c.replace;
    if (r.kept.empty()) return refuse(UndoRefusal::kIrreversible, c.path);
    platform::FileStamp kept;
    // Device and inode are compared because another file could have taken the name.
    if (!platform::StampAt(r.kept, kept) || kept.id.device != r.kept_device ||
        kept.id.inode != r.kept_inode) {
      return refuse(UndoRefusal::kKeptMissing, r.kept);
    }
    if (last_of_cut && f.id.device == r.kept_device && f.id.inode == r.kept_inode) {
      skip[k] = true;  // cut short before the rename
      continue;
    }
    if (f.id.device != r.new_device || f.id.inode != r.new_inode) {
      return refuse(UndoRefusal::kChangedBytes, c.path);
    }
    // Older changes are checked against the kept file from here on. The overlays are dropped,
    // since they belonged to the file that replaced it.
    f = Simulated{r.kept, kept.size, kept.id, true, {}};
  }
  return out;
}

// The name a kept file has beside `path` while it is put back in its place.
std::string PutBackName(const std::string& path) {
  // The name stays in the same directory, so the rename in Apply does not cross file systems. For
  // /d/a.dbf it is /d/.a.dbf, then the kept mark, then putback.
  const size_t slash = path.rfind('/');
  const size_t at = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, at) + "." + path.substr(at) + std::string(undo::kKeptMark) + "putback";
}

// Writes the before-images of `g` back, newest first, as one journaled take-back.
UndoOutcome Apply(const UndoGroupView& g, const std::vector<bool>& skip, bool settling,
                  UndoOutcome out) {
  uint64_t reserve = kReserveExtra;
  std::vector<std::string> paths;
  for (const UndoGroupView::Change& c : g.changes) {
    // The take-back overwrites the new bytes with the old ones, and its own group has to hold what
    // it overwrites; both lengths are counted.
    reserve += c.range.old_bytes.size() + c.range.new_length;
    if (std::find(paths.begin(), paths.end(), c.path) == paths.end()) paths.push_back(c.path);
  }
  for (const std::string& path : paths) {
    // Each file is opened for sole use once before the group begins, so one that is in use
    // elsewhere is refused before anything is written.
    const int probe = FileOpen(path, kOpenReadWrite, ShareMode::kDenyAll, false);
    if (probe < 0) {
      out.refusal = UndoRefusal::kInUse;
      out.file = path;
      return out;
    }
    FileClose(probe);
  }
  UndoAttach(UndoTablePath(), {}, paths);
  UndoChange change;
  change.kind = GroupKind::kUndo;
  // Replay finds the group through this reference and moves it off its stack. For a redo the
  // target is itself a take-back.
  change.target = g.ref;
  change.settling = settling;
  // Written even when the group wrote nothing that needs taking back: it takes it back.
  change.always = true;
  if (UndoBegin(change, reserve) != RuntimeError::kNone) {
    out.refusal = UndoRefusal::kJournal;
    return out;
  }
  std::map<std::string, int> open;
  // Syncs before closing and returns whether the sync worked; a path that is not open counts as
  // success. The entry is erased either way, so the loops that close until the map is empty come
  // to an end.
  const auto close = [&open](const std::string& path) {
    const auto at = open.find(path);
    if (at == open.end()) return true;
    const bool synced = FileTrySync(at->second) == RuntimeError::kNone;
    FileClose(at->second);
    open.erase(at);
    return synced;
  };
  const auto fail = [&](const std::string& path) {
    while (!open.empty()) close(open.begin()->first);
    UndoEnd();
    out.refusal = UndoRefusal::kFailed;
    out.file = path;
    return out;
  };
  // Overlapping writes need this order. If a byte went from A to B and then to C, restoring B and
  // then A ends at A; the other way round would leave B.
  for (size_t k = g.changes.size(); k-- > 0;) {
    const UndoGroupView::Change& c = g.changes[k];
    if (skip[k]) continue;
    if (c.kind == RecordKind::kReplace) {
      // The kept file is put back through a second name beside the file, so that it
      // stays kept for as long as its segment: a redo and a second take-back need it.
      const std::string temp = PutBackName(c.path);
      // A name left from an earlier attempt would make the link fail.
      platform::DeleteFile(temp);
      // An open handle still refers to the file being replaced. It is closed first, so that older
      // ranges reopen the path and reach the kept file.
      if (!close(c.path) || platform::LinkFile(c.replace.kept, temp) != platform::LinkOutcome::kLinked ||
          !FileRename(temp, c.path)) {
        platform::DeleteFile(temp);
        return fail(c.path);
      }
      continue;
    }
    if (open.count(c.path) == 0) {
      const int handle = FileOpen(c.path, kOpenReadWrite, ShareMode::kDenyAll, false);
      if (handle < 0) return fail(c.path);
      open[c.path] = handle;
    }
    const int handle = open[c.path];
    const std::string& old = c.range.old_bytes;
    uint32_t size = 0;
    // The write comes before the size: it may extend a file that the change had shortened, and the
    // truncation then cuts one that had grown. Undoing an append of 40 bytes to 200 has no old
    // bytes to write and just cuts 240 back to 200.
    if ((!old.empty() &&
         FileTryWriteAt(handle, static_cast<int64_t>(c.range.offset),
                        {reinterpret_cast<const uint8_t*>(old.data()), old.size()}) !=
             RuntimeError::kNone) ||
        FileTrySize(handle, size) != RuntimeError::kNone ||
        (size != c.range.size_before &&
         FileTryTruncate(handle, static_cast<uint32_t>(c.range.size_before)) != RuntimeError::kNone)) {
      return fail(c.path);
    }
  }
  while (!open.empty()) {
    // A copy, because close erases the entry the name comes from.
    const std::string path = open.begin()->first;
    if (!close(path)) return fail(path);
  }
  UndoEnd();
  return out;
}

// A group without its end record gets the lenient check. Apply runs only after Verify has accepted
// the whole group, so a refusal by Verify leaves the files as they were.
UndoOutcome TakeBackGroup(const UndoHistory& h, size_t i, bool settling) {
  const UndoGroupView& g = h.groups[i];
  std::vector<bool> skip;
  const bool lenient = !g.complete;
  UndoOutcome out = Verify(h, g, lenient, skip);
  if (out.refusal != UndoRefusal::kNone) return out;
  return Apply(g, skip, settling, out);
}

}  // namespace

UndoHistory UndoLoadHistory(std::string_view table_dir) {
  UndoHistory h;
  for (const undo::SegmentFile& s : undo::ListSegments(table_dir)) {
    std::string bytes;
    const bool own = !UndoSegmentPath().empty() && s.path == UndoSegmentPath();
    if (own ? !ReadOwnSegment(bytes) : !undo::ReadSegment(s.path, bytes)) {
      // An unreadable segment does not fail the load. Its groups are absent from the history, and
      // the count tells UndoSettle to keep its hands off.
      ++h.other_sessions;
      continue;
    }
    ReadGroups(undo::DecodeAll({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
               own, h);
  }
  // Runs after the last segment is in, since a take-back may target a group of another session.
  Replay(h);
  return h;
}

// Tells what UndoTakeBack would act on, without writing. For redo it gives the original change,
// not the take-back on the stack; for undo it passes over housekeeping groups.
std::optional<UndoGroupView> UndoNext(bool redo) {
  if (UndoTableDirectory().empty()) return std::nullopt;
  const UndoHistory h = UndoLoadHistory(UndoTableDirectory());
  if (redo) {
    if (h.redoable.empty()) return std::nullopt;
    const UndoGroupView& u = h.groups[h.redoable.back()];
    const int target = IndexOf(h, u.begin.target);
    return target < 0 ? std::nullopt : std::optional(h.groups[static_cast<size_t>(target)]);
  }
  for (size_t k = h.done.size(); k-- > 0;) {
    const UndoGroupView& g = h.groups[h.done[k]];
    if (g.begin.kind != GroupKind::kHousekeeping) return g;
  }
  return std::nullopt;
}

UndoOutcome UndoTakeBack(bool redo) {
  UndoOutcome out;
  out.refusal = UndoRefusal::kNothing;
  if (UndoTableDirectory().empty()) return out;
  if (redo) {
    const UndoHistory h = UndoLoadHistory(UndoTableDirectory());
    if (h.redoable.empty()) return out;
    const size_t u = h.redoable.back();
    out = TakeBackGroup(h, u, false);
    const int target = IndexOf(h, h.groups[u].begin.target);
    if (target >= 0) {
      // The group taken back is an undo, so the outcome is given the description of the change
      // that is in effect again.
      out.change = h.groups[static_cast<size_t>(target)].begin;
      out.new_value = h.groups[static_cast<size_t>(target)].new_value;
    }
    return out;
  }
  // Writes outside any change above the newest change are taken back with it.
  for (;;) {
    // Loaded again each round, because the round before added a group to the journal. With change
    // 1 and housekeeping 2 and 3 on done, the rounds take back 3, 2 and then 1.
    const UndoHistory h = UndoLoadHistory(UndoTableDirectory());
    const bool any_change = std::any_of(h.done.begin(), h.done.end(), [&h](size_t i) {
      return h.groups[i].begin.kind != GroupKind::kHousekeeping;
    });
    // Housekeeping with no change beneath it is left alone.
    if (h.done.empty() || !any_change) return out;
    const size_t top = h.done.back();
    out = TakeBackGroup(h, top, false);
    if (out.refusal != UndoRefusal::kNone || h.groups[top].begin.kind != GroupKind::kHousekeeping) {
      return out;
    }
    out.refusal = UndoRefusal::kNothing;
  }
}

// Deals with a group at the top of done that an ended session left without its end record: it is
// taken back, or given up when that can't be done. An empty result means nothing was settled.
UndoSettlement UndoSettle(std::string_view table) {
  if (!UndoEnabled()) return {};
  const std::string path = platform::AbsolutePath(table);
  if (path.empty()) return {};
  const std::string dir = undo::TableDirectory(UndoCurrentConfig().dir, path);
  const UndoHistory h = UndoLoadHistory(dir);
  // A running session's segment cannot be read: what it does is its own business.
  if (h.done.empty() || h.other_sessions != 0) return {};
  const size_t top = h.done.back();
  const UndoGroupView& g = h.groups[top];
  // A held group belongs to this session's own segment and may still be in progress.
  if (g.complete || g.held) return {};
  // Must precede TakeBackGroup, as Verify accepts paths by comparing them with the attached table.
  UndoAttach(path);
  switch (TakeBackGroup(h, top, true).refusal) {
    case UndoRefusal::kNone: return {UndoSettled::kTakenBack, g.begin.change};
    // Others have a file open, or the journal cannot be written now: a later open tries
    // again.
    case UndoRefusal::kInUse:
    case UndoRefusal::kJournal:
    case UndoRefusal::kFailed: return {};
    // The remaining refusals concern the files or the journal's contents, which trying again would
    // not change, so the group is given up below.
    default: break;
  }
  UndoChange abandon;
  abandon.kind = GroupKind::kAbandon;
  abandon.target = g.ref;
  // This group has no changes of its own and would otherwise have nothing to be written for.
  abandon.always = true;
  if (UndoBegin(abandon, 0) == RuntimeError::kNone) UndoEnd();
  return {UndoSettled::kGivenUp, g.begin.change};
}

}  // namespace zemlak
