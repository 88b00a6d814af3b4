/*
 * Runs a modal loop in which Draw shows a page of the entry table, KbdGetKey waits, and Act turns
 * the key into a move, a change of directory, a choice or an end. The handlers draw nothing
 * themselves: they change the Session and set `rescan` or `redraw`, and the next Draw carries that
 * out. The entries live in a file-level table that each scan refills, while the Session holds only
 * indices into it, so a rescan has to reset those indices as well. Entering a directory really
 * changes the process's current directory, which PickFile restores at the end.
 */
#include "runtime/input/picker.h"

#include <algorithm>
#include <vector>

#include "runtime/core/settings.h"
#include "runtime/input/input_testing.h"
#include "runtime/input/keyboard.h"
#include "runtime/input/mouse.h"
#include "runtime/output/output.h"
#include "runtime/platform/cp437.h"
#include "runtime/platform/directory.h"
#include "runtime/platform/platform.h"
#include "runtime/screen/video.h"
#include "runtime/screen/window.h"
#include "runtime/values/collate.h"

namespace zemlak {
namespace {

constexpr std::string_view kWindowName = "PickFile";
constexpr int kColumns = 4;
constexpr int kRows = 10;
constexpr int kPageSize = kColumns * kRows;
constexpr std::size_t kTitleWidth = 36;
constexpr std::string_view kRootEntry = "[/]";
constexpr std::string_view kHomeEntry = "[~]";

struct PickState {
  std::vector<PickEntry> entries;
};

PickState state;

uint8_t Upper(uint8_t ch) { return static_cast<uint8_t>(StrUpperChar(static_cast<char>(ch))); }

// Glob match of `name` against `pattern` ("*" any run, "?" one byte), letters in any case.
bool MaskMatches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and where its run began, so that a later mismatch can return here with
      // the run one byte longer.
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || Upper(pattern[p]) == Upper(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      // For "*.dbf" against "a.b.dbf" the first dot matches but 'd' fails on 'b'; the star then
      // takes one more byte at a time until it covers "a.b" and the rest fits.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// What a cell shows of an entry: its name in code page 437.
std::string Shown(const PickEntry& e) { return platform::Cp437FromUtf8(e.name); }

// What fits in a cell: the last position always stays blank so that neighbouring names
// never run together; a longer name is cut and ends in '~' to show that it was.
std::string CellText(const PickEntry& e) {
  // Of the 14 columns 13 hold text, so a name of 14 or more characters shows its first 12 and then
  // '~'. The length is measured after conversion to code page 437, where one byte fills one
  // column.
  constexpr std::size_t kRoom = kPickCellWidth - 1;
  std::string shown = Shown(e);
  if (shown.size() > kRoom) {
    shown.resize(kRoom);
    shown.back() = '~';
  }
  return shown;
}

// The entry's first letter: the first character of a file, the second of the others.
uint8_t FirstLetter(const PickEntry& e) {
  const std::string shown = Shown(e);
  const std::size_t at = e.kind == PickKind::kFile ? 0 : 1;
  return at < shown.size() ? static_cast<uint8_t>(shown[at]) : 0;
}

// The browsing state of one PickFile call.
struct Session {
  // Draw keeps `first` <= `selected` <= `first` + 39, given that each move adjusts both;
  // `previous` is the entry highlighted by the last Draw. `rescan` starts true so that the first
  // Draw fills the table.
  Window* window = nullptr;
  std::string mask;
  int selected = 0;
  int first = 0;
  int previous = 0;
  bool rescan = true;
  bool redraw = true;
  bool done = false;
  std::string result;

  int Last() const { return PickFileEntryCount() - 1; }
  bool OnPage(int i) const { return i >= first && i < first + kPageSize && i <= Last(); }
};

void DrawCell(const Session& s, int i, bool selected) {
  const int cell = i - s.first;
  const uint16_t row = static_cast<uint16_t>(cell / kColumns);
  const uint16_t col = static_cast<uint16_t>((cell % kColumns) * kPickCellWidth);
  const ColorSpec& colors = s.window->colors;
  // Positions past the last entry are blanked, which wipes what an earlier, fuller page left
  // there.
  if (i > s.Last()) {
    WinWrite(row, col, "", kPickCellWidth, colors.standard);
    return;
  }
  const PickEntry& e = PickFileEntry(i);
  WinWrite(row, col, CellText(e), kPickCellWidth, selected ? colors.enhanced : colors.standard);
  // The accent marks the letter that JumpToLetter looks for. The selected cell goes without it, so
  // its highlight stays in one colour.
  if (!selected) {
    const uint16_t at = e.kind == PickKind::kFile ? 0 : 1;
    if (const uint8_t letter = FirstLetter(e); letter != 0) {
      WinPutCharAttr(row, col + at, letter, colors.accent);
    }
  }
}

void DrawTitle(Session& s) {
  std::string dir = platform::CurrentDirectory();
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::string title = platform::Cp437FromUtf8(dir + "/" + s.mask);
  // Cuts from the left, so a long path loses its beginning and the mask stays visible.
  if (title.size() > kTitleWidth) title.erase(0, title.size() - kTitleWidth);
  const std::size_t begin = title.find_first_not_of(' ');
  const std::size_t end = title.find_last_not_of(' ');
  title = begin == std::string::npos ? "" : title.substr(begin, end - begin + 1);
  title = " " + title + " ";
  s.window->title = RtString(title.begin(), title.end());
  WinSaveArea(s.window);
  WinRefresh();
}

void Draw(Session& s) {
  if (s.rescan) {
    s.rescan = false;
    PickFileScan(s.mask);
    s.selected = s.first = s.previous = 0;
    s.redraw = true;
  }
  if (s.redraw) {
    for (int i = 0; i < kPageSize; ++i) DrawCell(s, s.first + i, s.first + i == s.selected);
    DrawTitle(s);
    s.redraw = false;
  } else {
    // The old cell is restored before the new one is highlighted; when both are the same entry,
    // the second call puts the highlight back.
    if (s.OnPage(s.previous)) DrawCell(s, s.previous, false);
    if (s.OnPage(s.selected)) DrawCell(s, s.selected, true);
  }
  s.previous = s.selected;
}

void Enter(Session& s) {
  if (PickFileEntryCount() == 0) return;
  const PickEntry& e = PickFileEntry(s.selected);
  if (e.kind == PickKind::kFile) {
    std::string dir = platform::CurrentDirectory();
    if (dir.empty() || dir.back() != '/') dir += '/';
    s.result = dir + e.name;
    s.done = true;
    return;
  }
  if (e.kind == PickKind::kDirectory) {
    // Dropping the leading "/" turns the entry into a relative name: "/alpha" becomes "alpha" and
    // "/.." becomes "..".
    platform::ChangeDirectory(std::string_view(e.name).substr(1));
  } else {
    const std::string place = e.name == kRootEntry ? "/" : platform::HomeDirectory();
    if (!platform::ChangeDirectory(place) && SetBlock().bell) OutBell();
  }
  // Set even when the change failed, so a directory that has vanished meanwhile drops out of the
  // list.
  s.rescan = true;
}

// A left click: outside the grid it pages or moves as the nearest key would; on the
// selected entry it chooses it; on another entry it selects it.
void Click(Session& s) {
  const Window* w = s.window;
  const int32_t row = MouseScreenRow();
  const int32_t col = MouseScreenCol();
  // Rows are tested before columns, so a click beyond a corner counts as above or below the grid,
  // not beside it.
  if (row < w->top) {
    KbdPushKey(18);
  } else if (row >= w->top + kRows) {
    KbdPushKey(3);
  } else if (col < w->left) {
    KbdPushKey(19);
  } else if (col >= w->left + kColumns * kPickCellWidth) {
    KbdPushKey(4);
  } else {
    // With `first` at 0, a click one row down and 44 columns in gives 1 * 4 + 44 / 14 = 7. An
    // index past the last entry falls through both tests below and changes nothing.
    const int i = s.first + (row - w->top) * kColumns + (col - w->left) / kPickCellWidth;
    if (i == s.selected) {
      KbdPushKey(kKeyEnter);
    } else if (i <= s.Last()) {
      s.selected = i;
    }
  }
}

void JumpToLetter(Session& s, RawKey key) {
  const int count = PickFileEntryCount();
  if (count == 0) return;
  const uint8_t wanted = Upper(static_cast<uint8_t>(key));
  // The search starts after the selected entry and wraps, so repeating a letter walks through its
  // entries. The last step comes back to the selected entry itself, which keeps a lone match
  // selected.
  for (int step = 1; step <= count; ++step) {
    const int i = (s.selected + step) % count;
    if (Upper(FirstLetter(PickFileEntry(i))) != wanted) continue;
    s.selected = i;
    if (!s.OnPage(i)) {
      // Puts the match in the last cell of the page where it can: entry 50 gives `first` 11, and
      // entries below 39 give 0.
      s.first = std::max(i - (kPageSize - 1), 0);
      s.redraw = true;
    }
    return;
  }
}

void Move(Session& s, RawKey key) {
  const int last = s.Last();
  if (last < 0) return;
  switch (key) {
    case kKeyUp:
      s.selected = std::max(s.selected - kColumns, 0);
      if (s.selected < s.first) {
        // Right and Left can leave `first` between multiples of four; this rounds down to one.
        // With `first` 5, Up from 6 selects 2 and `first` becomes 0.
        s.first = s.selected / kColumns * kColumns;
        s.redraw = true;
      }
      break;
    case kKeyDown:
      s.selected = std::min(s.selected + kColumns, last);
      if (s.selected > s.first + kPageSize - 1) {
        // One row is enough, because the selection moved by at most four from a place on the page.
        s.first += kColumns;
        s.redraw = true;
      }
      break;
    case kKeyRight:
      s.selected = std::min(s.selected + 1, last);
      if (s.selected > s.first + kPageSize - 1) {
        s.first += 1;
        s.redraw = true;
      }
      break;
    case kKeyLeft:
      if (s.selected > 0) --s.selected;
      if (s.selected < s.first) {
        s.first = s.selected;
        s.redraw = true;
      }
      break;
    case kKeyPgUp:
      s.selected = std::max(s.selected - kPageSize, 0);
      s.first = std::max(s.first - kPageSize, 0);
      s.redraw = true;
      break;
    case kKeyPgDn:
      s.selected = std::min(s.selected + kPageSize, last);
      // Both values are limited to the last entry: with 63 entries, `first` 0 and selection 30,
      // they become 40 and 62.
      s.first = std::min(s.first + kPageSize, last);
      s.redraw = true;
      break;
    case kKeyHome:
      s.selected = s.first = 0;
      s.redraw = true;
      break;
    case kKeyEnd:
      s.selected = last;
      if (!s.OnPage(last)) {
        // With 63 entries `last` is 62 and `first` becomes 23, so the last entry fills the last
        // cell.
        s.first = std::max(last - (kPageSize - 1), 0);
        s.redraw = true;
      }
      break;
    default:
      break;
  }
}

void Act(Session& s, RawKey key) {
  switch (key) {
    case kKeyEsc:
    case kKeyMouseRight:
      s.done = true;
      break;
    case kKeyEnter:
      Enter(s);
      break;
    case kKeyMouseLeft:
      Click(s);
      break;
    case kKeyUp:
    case kKeyDown:
    case kKeyLeft:
    case kKeyRight:
    case kKeyPgUp:
    case kKeyPgDn:
    case kKeyHome:
    case kKeyEnd:
      Move(s, key);
      break;
    default:
      // The range keeps the cast to one byte in JumpToLetter exact and leaves out the blank and
      // the control codes. The mouse keys 253 and 254 lie inside it, but their own cases above
      // catch them first.
      if (key >= 33 && key <= 255) JumpToLetter(s, key);
      break;
  }
}

}  // namespace

std::string PickFileSplitMask(std::string_view mask) {
  const std::size_t slash = mask.rfind('/');
  if (slash == std::string_view::npos) return std::string(mask);
  if (slash > 0) platform::ChangeDirectory(mask.substr(0, slash));
  return std::string(mask.substr(slash + 1));
}

int PickFileScan(std::string_view mask) {
  std::vector<PickEntry>& entries = state.entries;
  entries.clear();
  std::vector<PickEntry> dirs;
  std::vector<PickEntry> files;
  // The way up, except at the root, which has none.
  if (platform::CurrentDirectory() != "/") dirs.push_back({"/..", PickKind::kDirectory});
  for (platform::DirEntry& e : platform::ListDirectory(".")) {
    // Names beginning with a dot are hidden on Linux.
    if (e.name.starts_with('.')) continue;
    if (e.is_dir) {
      dirs.push_back({"/" + e.name, PickKind::kDirectory});
    } else if (MaskMatches(mask, e.name)) {
      files.push_back({std::move(e.name), PickKind::kFile});
    }
  }
  // Compares bytes, so capitals come before small letters: "/Beta" precedes "/alpha".
  const auto by_name = [](const PickEntry& a, const PickEntry& b) { return a.name < b.name; };
  std::sort(dirs.begin(), dirs.end(), by_name);
  std::sort(files.begin(), files.end(), by_name);
  for (std::vector<PickEntry>* part : {&dirs, &files}) {
    for (PickEntry& e : *part) {
      // Directories are copied first, so at the limit files are dropped before directories, and
      // the place entries find no room at all.
      if (entries.size() == kPickMaxEntries) return kPickMaxEntries;
      entries.push_back(std::move(e));
    }
  }
  for (std::string_view place : {kRootEntry, kHomeEntry}) {
    if (entries.size() == kPickMaxEntries) break;
    entries.push_back({std::string(place), PickKind::kDrive});
  }
  return static_cast<int>(entries.size());
}

int PickFileEntryCount() { return static_cast<int>(state.entries.size()); }

// An index out of range throws std::out_of_range. The reference holds only until the next scan
// clears the table.
const PickEntry& PickFileEntry(int i) { return state.entries.at(static_cast<std::size_t>(i)); }

std::string PickFile(int32_t top, int32_t left, std::string_view mask, std::string_view colour) {
  // Must be read before PickFileSplitMask, which may already change the directory.
  const std::string saved_dir = platform::CurrentDirectory();
  Session s;
  s.mask = PickFileSplitMask(mask);
  for (char& c : s.mask) c = static_cast<char>(Upper(static_cast<uint8_t>(c)));
  // The frame takes one row and one column on each side, which leaves 10 rows and 4 * 14 = 56
  // columns for the grid.
  WinOpen(kWindowName, top, left, top + kRows + 1, left + kColumns * kPickCellWidth + 1,
          kWinOptTitle | kWinOptColor | kWinOptShadow, WinOpenTexts{"", colour, std::nullopt});
  WinActivate({kWindowName});
  WinSetFlag(false);
  s.window = WinFind(kWindowName);
  while (!s.done) {
    Draw(s);
    Act(s, KbdGetKey());
  }
  if (!saved_dir.empty()) platform::ChangeDirectory(saved_dir);
  WinHide({kWindowName});
  return s.result;
}

void PickFileResetForTest() { state.entries.clear(); }

}  // namespace zemlak
