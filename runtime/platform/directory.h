#pragma once
// Directory services of the file picker: get and change the current directory and
// find the home directory (listing a directory is ListDirectory in platform.h).
// Paths are bytes as the file system holds them; nothing is cut.
#include <string>
#include <string_view>

namespace zemlak::platform {

// The absolute current directory ("/" at the root); "" when it cannot be found.
std::string CurrentDirectory();
// Changes the current directory; false (and unchanged) when it cannot be entered.
bool ChangeDirectory(std::string_view path);
// $HOME when it is an absolute path, else the password database's home; "/" when
// neither is known.
std::string HomeDirectory();

}  // namespace zemlak::platform
