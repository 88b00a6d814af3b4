#pragma once
// Where the undo journal lives and how it is kept within its bound. The journal of a
// table is a directory in the user's state directory, named after the table's file
// and a checksum of its absolute path; it holds one segment per session (more when a
// session passed the bound), named so that their order is their age:
//   STATE/kunden.dbf-0123456789abcdef/000001714650000-04711-001.journal
// and the files an undoable F4 kept ("...-001.zemlak-kept-1"; beside the table when the
// state directory is on another file system: ".kunden.dbf.zemlak-kept-..."). A running session holds its
// segment for itself (deny-all), so that no other process takes it as a dead one's.
// Everything here goes through the platform layer; no runtime error is raised.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zemlak::undo {

// What every name of a file that a journal kept holds.
constexpr std::string_view kKeptMark = ".zemlak-kept-";

// The journal directory of the table at absolute path `table` inside `state_dir`.
std::string TableDirectory(std::string_view state_dir, std::string_view table);
// The name of segment `seq` (1-based) of the session started at `started` by `process`.
std::string SegmentName(int64_t started, uint32_t process, uint32_t seq);

// One segment file of a table's journal directory.
struct SegmentFile {
  std::string path;
  int64_t started = 0;   // from the name
  uint32_t process = 0;  // from the name
  uint32_t seq = 0;
  uint64_t bytes = 0;    // the segment and the files it kept in the journal's directory
};
// The segments of `dir`, oldest first, from the directory alone (nothing is read).
std::vector<SegmentFile> ListSegments(std::string_view dir);
// The whole bytes of the segment; false when it cannot be read (held by a running
// session, or gone).
bool ReadSegment(std::string_view path, std::string& bytes);

// Removes the sessions of `dir` that began before `oldest` (seconds since 1970), then,
// oldest first, whole sessions until the directory holds at most `limit` bytes. Never
// removes a segment held by a running session, nor those of session `keep_started` /
// `keep_process`. Returns the bytes the directory holds afterwards.
uint64_t Prune(std::string_view dir, int64_t oldest, uint64_t limit, int64_t keep_started,
               uint32_t keep_process);
// Removes the sessions older than `oldest` in every table directory of `state_dir`
// (except the session given), and the directories left empty.
void PruneAll(std::string_view state_dir, int64_t oldest, int64_t keep_started,
              uint32_t keep_process);
// Removes segment `s` and what it kept (read from it); false when it is held by a
// running session.
bool RemoveSegment(const SegmentFile& s);

}  // namespace zemlak::undo
