#include "host/cookies/cookie_json.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

const char* const kDates =
    R"("creation":"2019-05-06 13:45:10","lastAccess":"2019-05-06 13:45:10","expires":"2030-01-02 03:04:05")";

Json Parse(const std::string& members) { return Json::parse("{" + members + "}"); }

TEST(CookieJson, MissingMembersReadAsEmptyAndFalse) {
  CookieRecord c = CookieFromJson(Parse(std::string(R"("name":"sid",)") + kDates));
  EXPECT_EQ(c.name, "sid");
  EXPECT_EQ(c.value, "");
  EXPECT_EQ(c.domain, "");
  EXPECT_FALSE(c.secure);
  EXPECT_FALSE(c.httponly);
  EXPECT_FALSE(c.has_expires);
  EXPECT_EQ(FormatCookieDate(c.creation), "2019-05-06 13:45:10");
  EXPECT_EQ(FormatCookieDate(c.expires), "2030-01-02 03:04:05");
}

TEST(CookieJson, DatesMustHaveTheExactForm) {
  for (const char* bad : {"2019-5-6 13:45:10", "2019-05-06T13:45:10", "2019-02-30 00:00:00",
                          "2019-05-06 24:00:00", "2019-05-06 13:45", "", " 2019-05-06 13:45:1"})
    EXPECT_THROW(ParseCookieDate(bad), CookieJsonError) << bad;
  EXPECT_EQ(FormatCookieDate(ParseCookieDate("2024-02-29 23:59:59")), "2024-02-29 23:59:59");
  // A missing date or a member of the wrong type ends the reading.
  EXPECT_THROW(CookieFromJson(Parse(R"("name":"a")")), CookieJsonError);
  EXPECT_THROW(CookieFromJson(Parse(std::string(R"("secure":"yes",)") + kDates)), CookieJsonError);
}

TEST(CookieJson, DocumentRoundTripKeepsNonAsciiUnescaped) {
  CookieRecord c;
  c.name = "用户";
  c.value = "张三 \"q\"";
  c.domain = ".example.test";
  c.path = "/";
  c.secure = true;
  c.has_expires = true;
  c.creation = c.last_access = ParseCookieDate("2019-05-06 13:45:10");
  c.expires = ParseCookieDate("2030-01-02 03:04:05");
  const std::string last = "http://127.0.0.1/done";
  const std::string text = CookiesToJsonText({c}, &last);
  EXPECT_NE(text.find("用户"), std::string::npos) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.rfind(R"({"cookie":[{"name":)", 0), 0u) << text;
  EXPECT_NE(text.find(R"("creation":"2019-05-06 13:45:10")"), std::string::npos) << text;

  Json doc = Json::parse(text);
  EXPECT_EQ(doc["lastUrl"], last);
  std::vector<CookieRecord> back = CookiesFromDocument(doc);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].value, c.value);
  EXPECT_EQ(back[0].domain, c.domain);
  EXPECT_TRUE(back[0].secure);
  EXPECT_TRUE(back[0].has_expires);
  EXPECT_EQ(back[0].expires, c.expires);
  // No "cookie" array counts as an empty one.
  EXPECT_TRUE(CookiesFromDocument(Json::parse(R"({"cookie":{}})")).empty());
  EXPECT_TRUE(CookiesFromDocument(Json::parse("[]")).empty());
}

}  // namespace
}  // namespace velmora
