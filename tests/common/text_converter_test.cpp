#include "common/text_converter.h"

#include <gtest/gtest.h>

#include <string>

#include "common/ansi_code_page.h"

namespace velmora {
namespace {

std::string Replacing(const char* from, std::string_view bytes, TextConverter::CutEnd cut_end) {
  const TextConverter converter("UTF-8", from);
  EXPECT_TRUE(converter.IsOpen()) << from;
  std::string out = "<";
  converter.AppendReplacing(out, bytes, cut_end);
  return out;
}

TEST(TextConverter, ExactConversionRefusesAnyByteThatDoesNotConvert) {
  const TextConverter gbk("UTF-8", "CP936");
  EXPECT_EQ(gbk.ConvertExact("\xD6\xD0\xCE\xC4"), "中文");
  EXPECT_EQ(gbk.ConvertExact("\x80"), "€");  // Windows' euro sign
  EXPECT_EQ(gbk.ConvertExact(""), "");
  EXPECT_EQ(gbk.ConvertExact("a\xFF"), std::nullopt);  // not defined
  EXPECT_EQ(gbk.ConvertExact("a\xD6"), std::nullopt);  // cut inside a character
  // Long enough to need several rounds of the output buffer.
  std::string pairs;
  for (size_t i = 0; i < 1500; ++i) pairs += "\xD6\xD0";
  EXPECT_EQ(gbk.ConvertExact(pairs)->size(), 1500u * 3);

  const TextConverter to_gbk("CP936", "UTF-8");
  EXPECT_EQ(to_gbk.ConvertExact("中"), "\xD6\xD0");
  EXPECT_EQ(to_gbk.ConvertExact("😀"), std::nullopt);  // not in the code page

  const TextConverter none("UTF-8", "NO-SUCH-ENCODING");
  EXPECT_FALSE(none.IsOpen());
  EXPECT_EQ(none.ConvertExact("a"), std::nullopt);
}

TEST(TextConverter, ReplacingConversionMarksEachBadByteAndTheCutEndByItsRule) {
  using CutEnd = TextConverter::CutEnd;
  struct Case {
    const char* from;
    std::string bytes;
    CutEnd cut_end;
    std::string expected;
  };
  const Case cases[] = {
      {"GB18030",
       "a\xFF"
       "b",
       CutEnd::kStop, "<a\uFFFDb"},
      {"GB18030",
       "a\xFF"
       "b",
       CutEnd::kSkipByte, "<a\uFFFDb"},
      // A four-byte sequence cut after three bytes: one mark for the rest, or its first
      // byte marked and the digit after it read as itself.
      {"GB18030", "a\x81\x30\x81", CutEnd::kStop, "<a\uFFFD"},
      {"GB18030", "a\x81\x30\x81", CutEnd::kSkipByte, "<a\uFFFD0\uFFFD"},
      {"CP936", "\xD6\xD0\xD6", CutEnd::kStop, "<中\uFFFD"},
      {"ISO-8859-1", "caf\xE9", CutEnd::kStop, "<café"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Replacing(c.from, c.bytes, c.cut_end), c.expected) << c.from << " " << c.bytes.size();
  }
}

TEST(TextConverter, CodePageNamesAreTheOnesIconvKnows) {
  struct Case {
    int code_page;
    const char* name;
  };
  for (const Case& c :
       {Case{936, "CP936"}, Case{1252, "CP1252"}, Case{367, "ASCII"}, Case{10000, "MACINTOSH"},
        Case{32768, "MACINTOSH"}, Case{32769, "CP1252"}, Case{1200, "UTF-16LE"}}) {
    EXPECT_EQ(IconvCodePageName(c.code_page), c.name);
    EXPECT_TRUE(TextConverter("UTF-8", IconvCodePageName(c.code_page).c_str()).IsOpen()) << c.code_page;
  }
}

}  // namespace
}  // namespace velmora
