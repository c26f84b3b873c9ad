#include "engines/files/dm_zip.h"

#include "temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <utility>
#include <vector>

namespace velmora::files {
namespace {

using testing::ReadFile;
using testing::TTempFolder;
using testing::WriteFile;

struct TEntry {
  std::string name;
  std::string data;  // a name ending in "/" is a folder
  bool symlink = false;
};

void MakeZip(const std::filesystem::path& path, const std::vector<TEntry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const TEntry& e : entries) {
    if (e.name.back() == '/') {
      ASSERT_GE(zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_RAW), 0);
      continue;
    }
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    const zip_int64_t idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
    ASSERT_GE(idx, 0);
    if (e.symlink) {
      zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX,
                                       (S_IFLNK | 0777u) << 16);
    }
  }
  ASSERT_EQ(zip_close(z), 0);
}

TEST(TdmZip, ExtractsNestedFoldersIntoAReplacedTarget) {
  TTempFolder tmp;
  const auto archive = tmp / "data.2023.zip";
  MakeZip(archive, {{"top.txt", "top"},
                    {"a/", ""},
                    {"a/b/deep.txt", "deep"},
                    {"c\\windows.txt", "win"},
                    {"\xD5\xCB\xB2\xBE.txt", "gbk name"}});  // "账簿" in GB18030
  const TdmZip zip(tmp / "zip");
  // Leftovers of an earlier extraction must go.
  WriteFile(tmp / "zip" / "data.2023" / "stale.txt", "old");

  const auto target = zip.Extract(archive);
  EXPECT_EQ(target, tmp / "zip" / "data.2023");
  EXPECT_EQ(ReadFile(target / "top.txt"), "top");
  EXPECT_EQ(ReadFile(target / "a" / "b" / "deep.txt"), "deep");
  EXPECT_EQ(ReadFile(target / "c" / "windows.txt"), "win");
  EXPECT_EQ(ReadFile(target / "\xE8\xB4\xA6\xE7\xB0\xBF.txt"), "gbk name");
  EXPECT_FALSE(std::filesystem::exists(target / "stale.txt"));
  // Nothing but the target is left in the zip folder.
  size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "zip")) {
    (void)e;
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

TEST(TdmZip, RefusesEntriesLeavingTheTargetAndKeepsTheEarlierExtraction) {
  const std::vector<std::pair<std::string, std::vector<TEntry>>> cases = {
      {"dot-dot", {{"ok.txt", "fine"}, {"../evil.txt", "x"}}},
      {"nested dot-dot", {{"a/../../evil.txt", "x"}}},
      {"absolute", {{"/tmp/evil.txt", "x"}}},
      {"link out", {{"link", "../../outside", true}}},
  };
  for (const auto& [label, entries] : cases) {
    SCOPED_TRACE(label);
    TTempFolder tmp;
    const auto archive = tmp / "x.zip";
    MakeZip(archive, entries);
    const TdmZip zip(tmp / "zip");
    WriteFile(tmp / "zip" / "x" / "keep.txt", "user data");
    try {
      zip.Extract(archive);
      ADD_FAILURE() << "extraction accepted";
    } catch (const TZipError& e) {
      EXPECT_NE(std::string(e.what()).find("refused"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "evil.txt"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "zip" / "evil.txt"));
    EXPECT_EQ(ReadFile(tmp / "zip" / "x" / "keep.txt"), "user data");
    size_t count = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "zip")) {
      (void)e;
      ++count;
    }
    EXPECT_EQ(count, 1u) << "staging folder left behind";
  }
}

TEST(TdmZip, LinkInsideIsWrittenAsAPlainFile) {
  TTempFolder tmp;
  const auto archive = tmp / "l.zip";
  MakeZip(archive, {{"a/file.txt", "f"}, {"a/link", "file.txt", true}});
  const auto target = TdmZip(tmp / "zip").Extract(archive);
  EXPECT_FALSE(std::filesystem::is_symlink(target / "a" / "link"));
  EXPECT_EQ(ReadFile(target / "a" / "link"), "file.txt");
}

TEST(TdmZip, DamagedOrMissingArchiveFailsWithoutTouchingTheTarget) {
  TTempFolder tmp;
  const auto good = tmp / "good.zip";
  MakeZip(good, {{"one.txt", std::string(5000, 'a')}, {"two.txt", std::string(5000, 'b')}});
  std::string bytes = ReadFile(good);

  std::string truncated = bytes.substr(0, bytes.size() - 30);
  std::string corrupted = bytes;
  corrupted[40] ^= 0x55;  // inside the first entry's compressed data
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"truncated", truncated}, {"corrupted data", corrupted}, {"not a zip", "hello"}};
  for (const auto& [label, data] : cases) {
    SCOPED_TRACE(label);
    const auto archive = tmp / "bad.zip";
    WriteFile(archive, data);
    WriteFile(tmp / "zip" / "bad" / "keep.txt", "user data");
    EXPECT_THROW(TdmZip(tmp / "zip").Extract(archive), TZipError);
    EXPECT_EQ(ReadFile(tmp / "zip" / "bad" / "keep.txt"), "user data");
  }
  try {
    TdmZip(tmp / "zip").Extract(tmp / "missing.zip");
    ADD_FAILURE();
  } catch (const TZipError& e) {
    EXPECT_NE(std::string(e.what()).find("missing.zip"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velmora::files
