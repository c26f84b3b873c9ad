#include "host/startup/config_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

namespace velmora {
namespace {

const std::string kName = "\xE8\xB4\xA6\xE5\xA5\x97\xE8\xBF\x81\xE7\xA7\xBB";  // 账套迁移 in UTF-8

TEST(DecodeConfigBytes, Encodings) {
  // UTF-16LE with FF FE: 账 = U+8D26, then an emoji as a surrogate pair, then a lone surrogate.
  std::string utf16(
      "\xFF\xFE\x26\x8D"
      "a\0"
      "\x3D\xD8\x00\xDE"
      "\x00\xD8"
      "b\0",
      14);
  EXPECT_EQ(DecodeConfigBytes(utf16),
            "\xE8\xB4\xA6"
            "a\xF0\x9F\x98\x80\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(DecodeConfigBytes("{\"n\":\"" + kName + "\"}"), "{\"n\":\"" + kName + "\"}");
  EXPECT_EQ(DecodeConfigBytes("\xEF\xBB\xBF{}"), "{}");
  // Not UTF-8: one byte per character (0xE9 = é).
  EXPECT_EQ(DecodeConfigBytes("caf\xE9"), "caf\xC3\xA9");
  // A truncated sequence and an overlong form are not UTF-8 either.
  EXPECT_EQ(DecodeConfigBytes("\xE8\xB4"), "\xC3\xA8\xC2\xB4");
  EXPECT_EQ(DecodeConfigBytes("\xC0\xAF"), "\xC3\x80\xC2\xAF");
}

class ConfigFile : public ::testing::Test {
 protected:
  void Write(const std::string& bytes) { std::ofstream(path_, std::ios::binary) << bytes; }
  velmora::testing::TempFolder tmp_;
  std::string path_ = (tmp_ / "velmora.config").string();
};

TEST_F(ConfigFile, ChineseNameReadsBackInBothEncodings) {
  Write("{productName: '" + kName + "', } trailing text");
  auto doc = LoadConfigDocument(path_);
  ASSERT_TRUE(doc);
  EXPECT_EQ(JsonPathString(*doc, "productName"), kName);

  // The same document as UTF-16LE with its byte order mark.
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("{\"productName\":\"")) utf16 += std::string{c, '\0'};
  utf16 += std::string("\x26\x8D\x57\x59\xC1\x8F\xFB\x79", 8);  // 账套迁移
  for (char c : std::string("\"}")) utf16 += std::string{c, '\0'};
  Write(utf16);
  doc = LoadConfigDocument(path_);
  ASSERT_TRUE(doc);
  EXPECT_EQ(JsonPathString(*doc, "productName"), kName);
}

TEST_F(ConfigFile, MissingFileThrowsAndNonJsonGivesNoDocument) {
  EXPECT_THROW(LoadConfigDocument(path_ + ".missing"), std::runtime_error);
  Write("not json at all");
  EXPECT_FALSE(LoadConfigDocument(path_));
}

}  // namespace
}  // namespace velmora
