#include "engines/files/text_load.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace velmora::files {
namespace {

using testing::TempFolder;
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
      {"UTF-16 lone surrogate", std::string("\xFF\xFE\x00\xD8\x41\x00", 6), "\xEF\xBF\xBD" "A\r\n"},
  };
  TempFolder tmp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    WriteFile(tmp / "t.txt", c.bytes);
    EXPECT_EQ(LoadTextFile(tmp / "t.txt"), c.text);
  }
}

TEST(TextLoad, MissingFileIsEmptyAndAFolderIsAnError) {
  TempFolder tmp;
  EXPECT_EQ(LoadTextFile(tmp / "none.txt"), "");
  EXPECT_THROW(LoadTextFile(tmp.Path()), std::runtime_error);
}

}  // namespace
}  // namespace velmora::files
