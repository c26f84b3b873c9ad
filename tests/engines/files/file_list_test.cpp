#include "engines/files/file_list.h"

#include "support/status_expect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace velmora::files {
namespace {

using testing::TempFolder;
using testing::ValueOf;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(FileList, ListsFilesAndSpecialFoldersButNotPlainFolders) {
  TempFolder tmp;
  const auto dir = tmp / "set";
  WriteFile(dir / "b.txt", "");
  WriteFile(dir / "a.txt", "");
  WriteFile(dir / ".hidden.txt", "");
  fs::create_directories(dir / "plain");
  fs::create_directories(dir / ".hiddendir");
  fs::create_directories(dir / "readonly");
  fs::permissions(dir / "readonly", fs::perms::owner_write, fs::perm_options::remove);
  fs::create_symlink(dir / "plain", dir / "link");

  EXPECT_EQ(ValueOf(FileList(dir.string() + "/")), ".hidden.txt,.hiddendir,a.txt,b.txt,link,readonly");
  fs::permissions(dir / "readonly", fs::perms::owner_write, fs::perm_options::add);
}

TEST(FileList, PathWithoutSeparatorListsMatchingNamesOfTheParent) {
  TempFolder tmp;
  WriteFile(tmp / "report1.txt", "");
  WriteFile(tmp / "report2.txt", "");
  WriteFile(tmp / "other.txt", "");
  fs::create_directories(tmp / "report3");
  EXPECT_EQ(ValueOf(FileList((tmp / "report").string())), "report1.txt,report2.txt");
}

TEST(FileList, OnlyPlainFoldersOrMissingFolderGiveEmptyText) {
  TempFolder tmp;
  fs::create_directories(tmp / "x" / "one");
  fs::create_directories(tmp / "x" / "two");
  EXPECT_EQ(ValueOf(FileList((tmp / "x").string() + "/")), "");
  EXPECT_EQ(ValueOf(FileList((tmp / "missing").string() + "/")), "");
}

}  // namespace
}  // namespace velmora::files
