#include "engines/files/zip_extractor.h"

#include "support/status_expect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <zip.h>

#include <utility>
#include <vector>

namespace velmora::files {
namespace {

using testing::ExpectOk;
using testing::FailureOf;
using testing::ReadFile;
using testing::TempFolder;
using testing::ValueOf;
using testing::WriteFile;

struct Entry {
  std::string name;
  std::string data;  // a name ending in "/" is a folder
  bool symlink = false;
};

void MakeZip(const std::filesystem::path& path, const std::vector<Entry>& entries) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  ASSERT_NE(z, nullptr);
  for (const Entry& e : entries) {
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

TEST(ZipExtractor, ExtractsNestedFoldersIntoAReplacedTarget) {
  TempFolder tmp;
  const auto archive = tmp / "data.2023.zip";
  MakeZip(archive, {{"top.txt", "top"},
                    {"a/", ""},
                    {"a/b/deep.txt", "deep"},
                    {"c\\windows.txt", "win"},
                    {"\xD5\xCB\xB2\xBE.txt", "gbk name"}});  // "账簿" in GB18030
  const ZipExtractor zip(tmp / "zip");
  // Leftovers of an earlier extraction must go.
  WriteFile(tmp / "zip" / "data.2023" / "stale.txt", "old");

  const auto target = ValueOf(zip.Extract(archive));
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

TEST(ZipExtractor, RefusesEntriesLeavingTheTargetAndKeepsTheEarlierExtraction) {
  const std::vector<std::pair<std::string, std::vector<Entry>>> cases = {
      {"dot-dot", {{"ok.txt", "fine"}, {"../evil.txt", "x"}}},
      {"nested dot-dot", {{"a/../../evil.txt", "x"}}},
      {"absolute", {{"/tmp/evil.txt", "x"}}},
      {"link out", {{"link", "../../outside", true}}},
  };
  for (const auto& [label, entries] : cases) {
    SCOPED_TRACE(label);
    TempFolder tmp;
    const auto archive = tmp / "x.zip";
    MakeZip(archive, entries);
    const ZipExtractor zip(tmp / "zip");
    WriteFile(tmp / "zip" / "x" / "keep.txt", "user data");
    const std::string why = FailureOf(zip.Extract(archive));
    EXPECT_NE(why.find("refused"), std::string::npos) << why;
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

uint32_t Le32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
  return v;
}
void PutLe32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Rewrites the uncompressed size every entry declares (central directory and local
// header) of an archive without a comment or zip64 records: what a crafted bomb does.
void DeclareSizes(const std::filesystem::path& path, uint32_t size) {
  std::string b = ReadFile(path);
  const size_t eocd = b.size() - 22;
  ASSERT_EQ(Le32(b, eocd), 0x06054b50u);
  const size_t entries = static_cast<unsigned char>(b[eocd + 10]) | static_cast<unsigned char>(b[eocd + 11])
                                                                        << 8;
  size_t at = Le32(b, eocd + 16);
  for (size_t i = 0; i < entries; ++i) {
    ASSERT_EQ(Le32(b, at), 0x02014b50u);
    PutLe32(b, at + 24, size);
    PutLe32(b, Le32(b, at + 42) + 22, size);
    const auto u16 = [&](size_t o) {
      return static_cast<size_t>(static_cast<unsigned char>(b[o]) | static_cast<unsigned char>(b[o + 1])
                                                                        << 8);
    };
    at += 46 + u16(at + 28) + u16(at + 30) + u16(at + 32);
  }
  WriteFile(path, b);
}

// A stored archive of count empty files, written directly (libzip takes minutes for
// this many entries).
std::string EmptyEntries(size_t count) {
  std::string local;
  std::string central;
  const auto le = [](std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  for (size_t i = 0; i < count; ++i) {
    const std::string name = "f" + std::to_string(i);
    const auto offset = static_cast<uint32_t>(local.size());
    le(local, 0x04034b50, 4);
    le(local, 20, 2);
    le(local, 0, 4);  // flags, method
    le(local, 0, 4);  // time, date
    le(local, 0, 4);  // crc
    le(local, 0, 4);  // compressed size
    le(local, 0, 4);  // size
    le(local, static_cast<uint32_t>(name.size()), 2);
    le(local, 0, 2);
    local += name;
    le(central, 0x02014b50, 4);
    le(central, 20, 2);
    le(central, 20, 2);
    le(central, 0, 2);  // flags
    le(central, 0, 2);  // method
    le(central, 0, 4);  // time, date
    le(central, 0, 4);  // crc
    le(central, 0, 4);
    le(central, 0, 4);
    le(central, static_cast<uint32_t>(name.size()), 2);
    le(central, 0, 2);
    le(central, 0, 2);
    le(central, 0, 2);  // disk
    le(central, 0, 2);  // internal attributes
    le(central, 0, 4);  // external attributes
    le(central, offset, 4);
    central += name;
  }
  std::string zip = local + central;
  // More entries than the 16-bit counts hold: a zip64 end record and its locator.
  const auto end64 = static_cast<uint32_t>(zip.size());
  le(zip, 0x06064b50, 4);
  le(zip, 44, 4);
  le(zip, 0, 4);
  le(zip, 45, 2);
  le(zip, 45, 2);
  le(zip, 0, 4);
  le(zip, 0, 4);
  le(zip, static_cast<uint32_t>(count), 4);
  le(zip, 0, 4);
  le(zip, static_cast<uint32_t>(count), 4);
  le(zip, 0, 4);
  le(zip, static_cast<uint32_t>(central.size()), 4);
  le(zip, 0, 4);
  le(zip, static_cast<uint32_t>(local.size()), 4);
  le(zip, 0, 4);
  le(zip, 0x07064b50, 4);
  le(zip, 0, 4);
  le(zip, end64, 4);
  le(zip, 0, 4);
  le(zip, 1, 4);
  le(zip, 0x06054b50, 4);
  le(zip, 0, 4);
  le(zip, 0xFFFF, 2);
  le(zip, 0xFFFF, 2);
  le(zip, 0xFFFFFFFF, 4);
  le(zip, 0xFFFFFFFF, 4);
  le(zip, 0, 2);
  return zip;
}

// Archives refused before they fill the disk: each leaves the earlier extraction as it
// was and no staging folder behind, and says why.
TEST(ZipExtractor, ZipBombsAreRefusedAndTheEarlierExtractionStays) {
  TempFolder tmp;
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(tmp.Path().c_str(), &fs), 0);
  const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;

  const std::string zeros(16 << 20, '\0');  // 16 MB that deflate to about 16 KB
  std::vector<Entry> huge;                  // each declares 4 GB, together more than is free and a bomb
  for (uint64_t i = 0; i < free_bytes / 0xFFFFFFFEu + 2; ++i)
    huge.push_back({"part" + std::to_string(i), "x"});
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    uint32_t declared;  // 0 = as written
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"inflates beyond its declared size",
       {{"bomb.bin", zeros}},
       1 << 20,
       "inflates beyond its declared size"},
      {"declares a bomb", huge, 0xFFFFFFFEu, "refused as a zip bomb: its entries declare"},
      {"too many entries", {}, 0, "100001 entries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto archive = tmp / "ledger.zip";
    if (c.entries.empty()) {
      WriteFile(archive, EmptyEntries(kMaxZipEntries + 1));
    } else {
      MakeZip(archive, c.entries);
    }
    if (c.declared != 0) DeclareSizes(archive, c.declared);
    WriteFile(tmp / "zip" / "ledger" / "keep.txt", "user data");
    const std::string why = FailureOf(ZipExtractor(tmp / "zip").Extract(archive));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    EXPECT_EQ(ReadFile(tmp / "zip" / "ledger" / "keep.txt"), "user data");
    size_t count = 0;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "zip"))
      count += e.path() != tmp / "zip" / "ledger";
    EXPECT_EQ(count, 0u) << "staging folder left behind";
  }
}

// A file system of the test's own making: its size and free bytes as given, and
// `later_available` free from the second measure on (another program filling the disk
// while the archive inflates).
struct FakeFileSystem {
  uint64_t size = 0;
  uint64_t available = 0;
  uint64_t later_available = 0;  // 0: as available
  int measures = 0;

  SpaceProbe Probe() {
    return [this](const std::filesystem::path&) {
      FileSystemSpace space;
      space.size = size;
      space.available = ++measures > 1 && later_available != 0 ? later_available : available;
      return space;
    };
  }
};

size_t EntriesOf(const std::filesystem::path& folder) {
  size_t count = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    (void)e;
    ++count;
  }
  return count;
}

// The reserve is 10% of the file system, at most 1 GiB, measured before the entries are
// written (from the sizes they declare) and again while they inflate; a refusal keeps
// the earlier extraction, leaves no staging folder, and no zip folder it made itself.
TEST(ZipExtractor, WhatTheFileSystemCanSpareIsCheckedBeforeAndWhileInflating) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  constexpr uint64_t kGiB = uint64_t{1} << 30;
  struct Case {
    const char* label;
    FakeFileSystem fs;
    const char* refusal;  // nullptr: extracted
  };
  const Case cases[] = {
      {"10% of 100 MiB stays free", {100 * kMiB, 20 * kMiB, 0}, "more than the"},
      {"room beside the 10%", {100 * kMiB, 25 * kMiB, 0}, nullptr},
      {"at most 1 GiB stays free", {1024 * kGiB, kGiB + 8 * kMiB, 0}, "more than the"},
      {"1 GiB and some room", {1024 * kGiB, kGiB + 16 * kMiB, 0}, nullptr},
      {"the disk fills while it inflates", {100 * kMiB, 25 * kMiB, 9 * kMiB}, "would leave less than"},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder tmp;
    const auto archive = tmp / "ledger.zip";
    MakeZip(archive, {{"a/", ""}, {"a/zeros.bin", std::string(12 << 20, '\0')}, {"b.txt", "b"}});
    ZipLimits limits;
    limits.space = c.fs.Probe();
    if (c.refusal == nullptr) {
      const auto target = ValueOf(ZipExtractor(tmp / "zip", nullptr, limits).Extract(archive));
      EXPECT_EQ(ReadFile(target / "b.txt"), "b");
      EXPECT_EQ(std::filesystem::file_size(target / "a" / "zeros.bin"), 12u << 20);
      EXPECT_GT(c.fs.measures, 3) << "not measured while inflating";
      continue;
    }
    const std::string why = FailureOf(ZipExtractor(tmp / "zip", nullptr, limits).Extract(archive));
    EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    EXPECT_FALSE(std::filesystem::exists(tmp / "zip")) << "the zip folder it made is left behind";
    // With an earlier extraction there.
    WriteFile(tmp / "zip" / "ledger" / "keep.txt", "user data");
    c.fs.measures = 0;
    EXPECT_FALSE(ZipExtractor(tmp / "zip", nullptr, limits).Extract(archive).IsOk());
    EXPECT_EQ(ReadFile(tmp / "zip" / "ledger" / "keep.txt"), "user data");
    EXPECT_EQ(EntriesOf(tmp / "zip"), 1u) << "staging folder left behind";
    EXPECT_EQ(EntriesOf(tmp / "zip" / "ledger"), 1u);
  }
}

// Inflating beyond kZipBombRatio times the archive and past the floor is a bomb; below
// either it is not (lowered here to keep the archives small).
TEST(ZipExtractor, BombsAreTheRatioAndTheFloorTogether) {
  TempFolder tmp;
  const auto archive = tmp / "ledger.zip";
  MakeZip(archive, {{"zeros.bin", std::string(4 << 20, '\0')}});  // about 4 KB packed
  const uint64_t packed = std::filesystem::file_size(archive);
  ASSERT_GT((4u << 20) / packed, 200u);
  struct Case {
    uint64_t ratio;
    uint64_t floor;
    bool bomb;
  };
  for (const Case& c : {Case{100, 1 << 20, true}, Case{100, 8 << 20, false}, Case{100000, 1 << 20, false}}) {
    SCOPED_TRACE(std::to_string(c.ratio) + " " + std::to_string(c.floor));
    ZipLimits limits;
    limits.bomb_ratio = c.ratio;
    limits.bomb_floor_bytes = c.floor;
    if (!c.bomb) {
      ExpectOk(ZipExtractor(tmp / "zip", nullptr, limits).Extract(archive).GetStatus());
      continue;
    }
    const std::string why = FailureOf(ZipExtractor(tmp / "zip", nullptr, limits).Extract(archive));
    EXPECT_NE(why.find("refused as a zip bomb"), std::string::npos) << why;
  }
}

TEST(ZipExtractor, StopSignalEndsTheExtractionAndKeepsTheEarlierOne) {
  TempFolder tmp;
  const auto archive = tmp / "ledger.zip";
  MakeZip(archive, {{"a.txt", "a"}});
  WriteFile(tmp / "zip" / "ledger" / "keep.txt", "user data");
  auto stop = std::make_shared<StopSignal>();
  stop->Stop();
  EXPECT_EQ(ZipExtractor(tmp / "zip", stop).Extract(archive).GetStatus().GetKind(), Status::Kind::kCanceled);
  EXPECT_EQ(ReadFile(tmp / "zip" / "ledger" / "keep.txt"), "user data");
  EXPECT_FALSE(std::filesystem::exists(tmp / "zip" / "ledger" / "a.txt"));
}

TEST(ZipExtractor, LinkInsideIsWrittenAsAPlainFile) {
  TempFolder tmp;
  const auto archive = tmp / "l.zip";
  MakeZip(archive, {{"a/file.txt", "f"}, {"a/link", "file.txt", true}});
  const auto target = ValueOf(ZipExtractor(tmp / "zip").Extract(archive));
  EXPECT_FALSE(std::filesystem::is_symlink(target / "a" / "link"));
  EXPECT_EQ(ReadFile(target / "a" / "link"), "file.txt");
}

TEST(ZipExtractor, DamagedOrMissingArchiveFailsWithoutTouchingTheTarget) {
  TempFolder tmp;
  const auto good = tmp / "good.zip";
  MakeZip(good, {{"one.txt", std::string(5000, 'a')}, {"two.txt", std::string(5000, 'b')}});
  std::string bytes = ReadFile(good);

  std::string truncated = bytes.substr(0, bytes.size() - 30);
  std::string corrupted = bytes;
  corrupted[40] ^= 0x55;  // inside the first entry's compressed data
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"truncated", truncated}, {"corrupted data", corrupted}, {"not a zip", "hello"}, {"a FIFO", ""}};
  for (const auto& [label, data] : cases) {
    SCOPED_TRACE(label);
    const auto archive = tmp / "bad.zip";
    std::filesystem::remove(archive);
    if (label == "a FIFO") {
      ASSERT_EQ(::mkfifo(archive.c_str(), 0600), 0);  // no writer: opening it would wait
    } else {
      WriteFile(archive, data);
    }
    WriteFile(tmp / "zip" / "bad" / "keep.txt", "user data");
    EXPECT_FALSE(ZipExtractor(tmp / "zip").Extract(archive).IsOk());
    EXPECT_EQ(ReadFile(tmp / "zip" / "bad" / "keep.txt"), "user data");
  }
  const std::string why = FailureOf(ZipExtractor(tmp / "zip").Extract(tmp / "missing.zip"));
  EXPECT_NE(why.find("missing.zip"), std::string::npos) << why;
}

}  // namespace
}  // namespace velmora::files
