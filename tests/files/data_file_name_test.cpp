/*
 * Checks how a lower-case data file name is matched against the names really present in a folder.
 * Each case fills a fresh WorkDir and asks find_data_file about it, once with an empty folder,
 * which stands for the working directory and gives a bare name, and once with the folder's path,
 * which comes back joined to the name.
 */
#include "data_file_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "work_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(DataFileName, LowerCaseFirstThenAnyCaseThenANewLowerCaseName) {
  const struct {
    const char* name;
    std::vector<std::string> entries;
    // Name order is byte order: of the three variants below TASTEL.TXT comes first, as 'A' (65)
    // sorts before 'a' (97).
    std::string found;
  } cases[] = {
      {"nothing there", {}, "tastel.txt"},
      {"the exact name", {"tastel.txt"}, "tastel.txt"},
      {"capitals from a PC disk", {"TASTEL.TXT"}, "TASTEL.TXT"},
      {"mixed case", {"Tastel.Txt"}, "Tastel.Txt"},
      {"the exact name wins over capitals", {"TASTEL.TXT", "tastel.txt", "Tastel.txt"}, "tastel.txt"},
      {"several variants: the first in name order", {"tastel.TXT", "TASTEL.TXT", "Tastel.txt"}, "TASTEL.TXT"},
      {"names that only look alike", {"tastel.txt~", "xtastel.txt", "TASTEL.DAT"}, "tastel.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkDir dir;
    for (const std::string& entry : c.entries) write_file(dir / entry, "");
    EXPECT_EQ(find_data_file("", "tastel.txt"), fs::path(c.found));
    EXPECT_EQ(find_data_file(dir.path(), "tastel.txt"), dir / c.found);
  }
}

TEST(DataFileName, AnEntryOfAnyKindCounts) {
  WorkDir dir;
  // Nothing called "missing" exists, so a look-up that followed the link would overlook this name.
  fs::create_symlink("missing", dir / "TASTEL.DAT");
  EXPECT_EQ(find_data_file("", "tastel.dat"), fs::path("TASTEL.DAT")) << "a dangling link";
  fs::create_directory(dir / "tastel.dat");
  EXPECT_EQ(find_data_file("", "tastel.dat"), fs::path("tastel.dat")) << "a directory";
}

TEST(DataFileName, AFolderThatCannotBeListedGivesTheLowerCaseName) {
  EXPECT_EQ(find_data_file("/nonexistent-folder", "tastel.txt"), fs::path("/nonexistent-folder/tastel.txt"));
}

}  // namespace
