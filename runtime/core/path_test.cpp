/*
 * Checks the pure path functions against tables of names, and the two that read a directory
 * against files written to a scratch directory.
 */
#include "runtime/core/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/core_test_support.h"

namespace zemlak {
namespace {

using testing::ScratchDir;
using testing::WriteBytes;
namespace fs = std::filesystem;

TEST(Path, TakesNamesApart) {
  struct Case {
    std::string_view path;
    std::string_view directory;
    std::string_view file_name;
    std::string_view stem;
    std::string_view extension;
    std::string_view base;  // FileBaseName
    std::string_view short_name;
  };
  // "a.b.c" shows the two cuts apart: the stem "a.b" ends at the last ".", the base "a" at the
  // first, which makes the short name "a.c". In the last row the small umlaut takes two bytes, so
  // the base's 8 bytes end with "_". Its literals are split after \x9C because the "b" that
  // follows would be read as another hex digit.
  const Case cases[] = {
      {"kunden.dbf", "", "kunden.dbf", "kunden", ".dbf", "kunden", "kunden.dbf"},
      {"/data/x/KUNDEN.DBF", "/data/x/", "KUNDEN.DBF", "KUNDEN", ".DBF", "KUNDEN", "KUNDEN.DBF"},
      {"dir.d/name", "dir.d/", "name", "name", "", "name", "name"},
      {"sehrlangername.dbf", "", "sehrlangername.dbf", "sehrlangername", ".dbf", "sehrlang",
       "sehrlang.dbf"},
      {"kunden_name.ndx", "", "kunden_name.ndx", "kunden_name", ".ndx", "kunden_n", "kunden_n.ndx"},
      {"noext", "", "noext", "noext", "", "noext", "noext"},
      {"", "", "", "", "", "", ""},
      {"a.b.c", "", "a.b.c", "a.b", ".c", "a", "a.c"},
      {"/data/", "/data/", "", "", "", "", ""},
      {"K.", "", "K.", "K", ".", "K", "K."},
      {"unter/M\xC3\xBCller_\xC3\x9C"
       "berweisungen.ndx",
       "unter/",
       "M\xC3\xBCller_\xC3\x9C"
       "berweisungen.ndx",
       "M\xC3\xBCller_\xC3\x9C"
       "berweisungen",
       ".ndx", "M\xC3\xBCller_", "M\xC3\xBCller_.ndx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.directory, PathDirectory(c.path));
    EXPECT_EQ(c.file_name, PathFileName(c.path));
    EXPECT_EQ(c.stem, PathStem(c.path));
    EXPECT_EQ(c.extension, PathExtension(c.path));
    EXPECT_EQ(c.base, FileBaseName(c.path));
    EXPECT_EQ(c.short_name, PathShortName(c.path));
  }
}

TEST(Path, PutsExtensionsOn) {
  struct Case {
    std::string_view path;
    std::string_view with_default;  // PathWithDefaultExtension(path, "DBF")
    std::string_view replaced;      // PathWithExtension(path, "DBT")
  };
  // "K." counts as having an extension, an empty one: the default adds nothing, while the
  // replacement takes the place of the ".". In "alt.v2/kunden" the directory's dot must not count
  // as one.
  const Case cases[] = {
      {"KUNDEN", "KUNDEN.DBF", "KUNDEN.DBT"},
      {"kunden.dbf", "kunden.dbf", "kunden.DBT"},
      {"daten/kunden", "daten/kunden.DBF", "daten/kunden.DBT"},
      {"alt.v2/kunden", "alt.v2/kunden.DBF", "alt.v2/kunden.DBT"},
      {"/srv/a.b/K.TAB", "/srv/a.b/K.TAB", "/srv/a.b/K.DBT"},
      {"K.", "K.", "K.DBT"},
      {"kunden_mit_langem_namen", "kunden_mit_langem_namen.DBF", "kunden_mit_langem_namen.DBT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.with_default, PathWithDefaultExtension(c.path, "DBF"));
    EXPECT_EQ(c.replaced, PathWithExtension(c.path, "DBT"));
  }
}

TEST(Path, FindsAFileInAnyLetterCase) {
  ScratchDir dir;
  WriteBytes(dir / "Kunden.DBT", {1});
  WriteBytes(dir / "exact.dbt", {1});
  WriteBytes(dir / "KNAME.NDX", {1});
  WriteBytes(dir / "m\xC3\xBCller.ndx", {1});
  // A directory whose name would match in another case; asking for "SUB.DBT" must still find
  // nothing.
  fs::create_directories(dir / "sub.dbt");
  struct Case {
    std::string asked;
    std::string found;
  };
  // The umlaut is asked for in the same small form as in the file's name, since only ASCII letters
  // are compared without case. The last row ends in "/" and so names no file.
  const Case cases[] = {
      {dir / "kunden.dbt", dir / "Kunden.DBT"},
      {dir / "KUNDEN.DBT", dir / "Kunden.DBT"},
      {dir / "exact.dbt", dir / "exact.dbt"},
      {dir / "missing.dbt", ""},
      {dir / "SUB.DBT", ""},
      {dir / "kname.ndx", dir / "KNAME.NDX"},
      {dir / "M\xC3\xBCLLER.NDX", dir / "m\xC3\xBCller.ndx"},
      {dir.path() + "/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    EXPECT_EQ(c.found, PathFindAnyCase(c.asked));
  }
}

TEST(Path, ListsTheFilesOfAnExtension) {
  ScratchDir dir;
  // "endx" ends in the wanted letters but has no ".", and the extension of "x.ndx.bak" is ".bak";
  // neither may be listed.
  for (const char* name : {"b.ndx", "A.NDX", "c.Ndx", "d.dbf", "endx", "x.ndx.bak"}) {
    WriteBytes(dir / name, {1});
  }
  fs::create_directories(dir / "sub.ndx");
  const std::string prefix = dir.path() + "/";
  const std::vector<std::string> expected = {prefix + "A.NDX", prefix + "b.ndx", prefix + "c.Ndx"};
  EXPECT_EQ(expected, PathFilesWithExtension(prefix, "ndx"));
  // A directory that does not exist gives an empty list, not an error.
  EXPECT_EQ(std::vector<std::string>{}, PathFilesWithExtension(prefix + "none/", "ndx"));
}

}  // namespace
}  // namespace zemlak
