#pragma once
// The file picker: a framed window "PickFile" listing, four columns by ten rows, the
// subdirectories of the current directory, the files that match a mask (any letter
// case) and, in place of DOS drives, entries for the root and the home directory.
// Owns the entry table (at most 200 entries). The process's current directory is
// the same after PickFile as before, whatever the user did.
#include <cstdint>
#include <string>
#include <string_view>

namespace zemlak {

constexpr int kPickMaxEntries = 200;
constexpr int kPickCellWidth = 14;

enum class PickKind : int16_t { kFile = 0, kDirectory = 1, kDrive = 2 };

// A directory is "/" + its name ("/.." goes up); a file is its name; a place entry
// is "[/]" (the root) or "[~]" (the home directory). Names are kept whole; the
// picker shows what fits in its cell.
struct PickEntry {
  std::string name;
  PickKind kind = PickKind::kFile;
};

// Lets the user choose a file in the window at (top, left)..(top + 11, left + 57),
// drawn in `colour` (a colour string). The mask may carry a directory
// ("data/*.dbf"). Returns the full path of the chosen file, or "" on escape.
std::string PickFile(int32_t top, int32_t left, std::string_view mask, std::string_view colour);
// Refills the entry table from the current directory: directories sorted, then
// files matching `mask` sorted, then the place entries, at most 200 in all.
// Returns the count.
int PickFileScan(std::string_view mask);
// Changes to the directory part of `mask` (before its last "/"; an empty part
// changes nothing) and returns the file pattern that remains.
std::string PickFileSplitMask(std::string_view mask);

// The entries of the last scan; `i` is 0-based and below PickFileEntryCount().
int PickFileEntryCount();
const PickEntry& PickFileEntry(int i);

}  // namespace zemlak
