#include "engines/files/tree_remove.h"

#include "support/status_expect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace velmora::files {
namespace {

using testing::ExpectOk;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
namespace fs = std::filesystem;

TEST(RemoveTree, RemovesTheTreeButNotWhatLinksPointTo) {
  TempFolder tmp;
  WriteFile(tmp / "keep" / "precious.txt", "keep me");
  WriteFile(tmp / "victim" / "a" / "b" / "f.txt", "x");
  fs::create_directory_symlink(tmp / "keep", tmp / "victim" / "a" / "link");
  fs::create_symlink(tmp / "keep" / "precious.txt", tmp / "victim" / "file-link");

  ExpectOk(RemoveTree(tmp / "victim"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "victim")));
  EXPECT_EQ(ReadFile(tmp / "keep" / "precious.txt"), "keep me");

  // A link given as the folder itself: only the link goes.
  fs::create_directory_symlink(tmp / "keep", tmp / "top-link");
  ExpectOk(RemoveTree(tmp / "top-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "top-link")));
  EXPECT_EQ(ReadFile(tmp / "keep" / "precious.txt"), "keep me");

  ExpectOk(RemoveTree(tmp / "never-there"));
}

}  // namespace
}  // namespace velmora::files
