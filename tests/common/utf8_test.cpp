#include "common/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

TEST(Utf16, ConversionsReplaceWhatCannotBeCarried) {
  struct Case {
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {u"abc", "abc"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {u"\u4e2d\u6587", "\xE4\xB8\xAD\xE6\x96\x87"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\u00e9\u0416", "\xC3\xA9\xD0\x96"},
      // ASCII runs longer than eight bytes around other characters at every offset.
      {u"{\"rows\":[[\"\u4e2d\",1],[\"abcdefgh\U0001F600ijklmnopq\u00e9\"]]}",
       "{\"rows\":[[\"\xE4\xB8\xAD\",1],[\"abcdefgh\xF0\x9F\x98\x80ijklmnopq\xC3\xA9\"]]}"},
      {u"0123456\u00e90123456789abcdef\u4e2d",
       "0123456\xC3\xA9"
       "0123456789abcdef\xE4\xB8\xAD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    EXPECT_EQ(Utf8Length(c.utf16), c.utf8.size());
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x\xD800y", 3)), "x\xEF\xBF\xBDy");
  EXPECT_EQ(Utf8Length(std::u16string(u"x\xD800y", 3)), 5u);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
  // Appending piece by piece gives the same text as one conversion.
  std::string pieces = "<";
  AppendUtf16AsUtf8(pieces, u"a\u4e2d");
  AppendUtf16AsUtf8(pieces, u"\U0001F600b");
  EXPECT_EQ(pieces,
            "<a\xE4\xB8\xAD\xF0\x9F\x98\x80"
            "b");
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), u"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("abcdefg\xFFhijklmnop\xE4\xB8"), u"abcdefg\uFFFDhijklmnop\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong: invalid lead bytes
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), u"\uFFFD");    // encoded surrogate
}

}  // namespace
}  // namespace velmora
