#pragma once
// File names and paths: the one home of every rule that takes a name apart or puts one
// together (directory, file name, stem, extension, the DOS 8.3 form, a default or a
// replaced extension) and of finding a name in any letter case, as DOS names are found.
// "/" separates directories; an extension starts at the last "." of the last part.
// Names of any length and any bytes (long, lower case, UTF-8) are kept whole, except
// where a function promises the 8.3 form. Pure functions over texts, except
// PathFindAnyCase and PathFilesWithExtension, which read the directory.
#include <string>
#include <string_view>
#include <vector>

namespace zemlak {

// The directory part of `path` with its final "/"; "" for a name without one.
std::string PathDirectory(std::string_view path);
// The last part of `path` (name and extension); "" when `path` ends in "/".
std::string PathFileName(std::string_view path);
// The last part without its extension.
std::string PathStem(std::string_view path);
// The extension of the last part with its "." ("." for "K."); "" when it has none.
std::string PathExtension(std::string_view path);
// The base name of the 8.3 form: the last part up to its first ".", at most 8
// characters ("sehrlangername.dbf" gives "sehrlang").
std::string FileBaseName(std::string_view path);
// The 8.3 form: FileBaseName followed by the extension as given ("KUNDEN_N.ndx").
std::string PathShortName(std::string_view path);
// `path` with "." and `ext` appended when its last part has no extension.
std::string PathWithDefaultExtension(std::string_view path, std::string_view ext);
// `path` with its extension replaced by "." and `ext` (appended when it has none).
std::string PathWithExtension(std::string_view path, std::string_view ext);

// `path` when it names an existing file (not a directory); else the file of the same
// directory whose name equals the last part in any letter case (ASCII letters); else "".
std::string PathFindAnyCase(std::string_view path);
// The files of directory `dir` ("" for the working directory, else with its final
// "/") whose extension is "." and `ext` in any letter case, each as `dir` + its name,
// in name order.
std::vector<std::string> PathFilesWithExtension(std::string_view dir, std::string_view ext);

}  // namespace zemlak
