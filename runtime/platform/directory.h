#pragma once
// Directory services of the file picker: list a directory's entries, get and change
// the current directory, the home directory. Names are bytes as the file system
// holds them; nothing is cut.
#include <string>
#include <string_view>
#include <vector>

namespace zemlak::platform {

struct DirEntry {
  std::string name;
  bool is_directory = false;  // following symbolic links
};

// The entries of directory `path` ("." and ".." included when the system lists
// them); empty when it cannot be read.
std::vector<DirEntry> ListDirectory(std::string_view path);
// The absolute current directory ("/" at the root); "" when it cannot be found.
std::string CurrentDirectory();
// Changes the current directory; false (and unchanged) when it cannot be entered.
bool ChangeDirectory(std::string_view path);
// $HOME, or the password database's home; "/" when neither is known.
std::string HomeDirectory();

}  // namespace zemlak::platform
