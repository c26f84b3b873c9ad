#include "engines/files/text_load.h"

#include "support/status_expect.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::files {
namespace {

using testing::FailureOf;
using testing::TempFolder;
using testing::ValueOf;
using testing::WriteFile;

TEST(TextLoad, DecodesAndJoinsLinesWithCrLf) {
  const std::string zh = "\xE8\xB4\xA6\xE5\xA5\x97";  // "账套" in UTF-8
  const struct {
    const char* label;
    std::string bytes;
    std::string text;
  } cases[] = {
      {"LF, no final break", "a\nb", "a\r\nb\r\n"},
      {"CR LF and CR", "a\r\nb\rc\r\n", "a\r\nb\r\nc\r\n"},
      {"blank lines kept", "a\n\nb\n", "a\r\n\r\nb\r\n"},
      {"empty file", "", ""},
      {"UTF-8 without BOM", zh + "\n", zh + "\r\n"},
      {"UTF-8 with BOM", "\xEF\xBB\xBF" + zh, zh + "\r\n"},
      {"UTF-16LE with BOM", std::string("\xFF\xFE\x26\x8D\x57\x59\n\0", 8), zh + "\r\n"},
      {"UTF-16BE with BOM", std::string("\xFE\xFF\x8D\x26\x59\x57", 6), zh + "\r\n"},
      {"GB18030", "\xD5\xCB\xCC\xD7\r\nx", zh + "\r\nx\r\n"},
      {"UTF-16 lone surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6),
       "\xEF\xBF\xBD"
       "A\r\n"},
  };
  TempFolder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(tmp / "t.txt", c.bytes);
    EXPECT_EQ(ValueOf(LoadTextFile(tmp / "t.txt")), c.text);
  }
}

TEST(TextLoad, MissingFileIsEmptyAndAFolderIsAnError) {
  TempFolder tmp;
  EXPECT_EQ(ValueOf(LoadTextFile(tmp / "none.txt")), "");
  EXPECT_EQ(LoadTextFile(tmp.Path()).GetStatus().GetKind(), Status::Kind::kIoError);
}

// What cannot be held in memory is refused before it is read: a device that never ends,
// a FIFO that would wait for a writer, a file above the cap (sparse here, so it costs
// no disk), and a file that grows past the cap while it is read (/proc files say 0).
TEST(TextLoad, NonRegularAndOversizedFilesAreRefusedUnread) {
  TempFolder tmp;
  ASSERT_EQ(::mkfifo((tmp / "pipe").c_str(), 0600), 0);
  WriteFile(tmp / "big.txt", "");
  ASSERT_EQ(::truncate((tmp / "big.txt").c_str(), static_cast<off_t>(kMaxTextFileBytes + 1)), 0);
  WriteFile(tmp / "cap.txt", "");
  ASSERT_EQ(::truncate((tmp / "cap.txt").c_str(), static_cast<off_t>(kMaxTextFileBytes)), 0);
  const std::pair<std::filesystem::path, std::string> cases[] = {
      {"/dev/zero", "Cannot read file /dev/zero: it is a character device, not a regular file"},
      {tmp / "pipe",
       "Cannot read file " + (tmp / "pipe").string() + ": it is a FIFO (named pipe), not a regular file"},
      {tmp / "big.txt", "Cannot read file " + (tmp / "big.txt").string() +
                            ": it is larger than 268435456 bytes (256 MiB), the most that is read"},
  };
  for (const auto& [path, why] : cases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(FailureOf(LoadTextFile(path)), why);
  }
  EXPECT_EQ(ValueOf(ReadFileBytes(tmp / "cap.txt", kMaxTextFileBytes)).size(), kMaxTextFileBytes);
  EXPECT_GT(ValueOf(ReadFileBytes("/proc/self/maps")).size(), 100u);
  EXPECT_FALSE(ReadFileBytes("/proc/self/maps", 100).IsOk());
}

}  // namespace
}  // namespace velmora::files
