#include "common/json_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace velmora;

TEST(JsonWrite, EscapesLikeTheAnswersToPages) {
  Json v = Json::object();
  v["a/b"] = "q\"\\/\b\t\n\f\r\x01 中😀";
  EXPECT_EQ(JsonWrite(v), R"({"a\/b":"q\"\\\/\b\t\n\f\r\u0001 \u4e2d\ud83d\ude00"})");
  EXPECT_EQ(JsonWrite(v, JsonEscape::kUtf8), "{\"a\\/b\":\"q\\\"\\\\\\/\\b\\t\\n\\f\\r\\u0001 中😀\"}");
}

TEST(JsonWrite, NonFiniteNumbersAreWrittenAsNull) {
  // JSON has no form for them; null is what JSON.stringify writes.
  Json v = Json::array({std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN(), 1.5});
  EXPECT_EQ(JsonWrite(v), "[null,null,null,1.5]");
}

TEST(FormatDouble, ShortestFifteenDigitsWithExponentBounds) {
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {100.0, "100"},
      {1234.5, "1234.5"},
      {1e20, "1E20"},
      {1.5e-6, "1.5E-6"},
      {0.1, "0.1"},
      {-0.25, "-0.25"},
      {0.00001, "0.00001"},
      {123456789012345.0, "123456789012345"},
      {1e15, "1E15"},
      {1.0 / 3, "0.333333333333333"},
      {0.1 + 0.2, "0.3"},
      {0.0, "0"},
      {-922337203685477.5808, "-922337203685478"},
      {1234567890123456.0, "1.23456789012346E15"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDouble(c.v), c.text) << c.v;
}

// Every finite double reads back as a finite number: the 15-digit form where its
// rounding stays finite, the shortest exact form where the rounding would overflow.
TEST(FormatDouble, FiniteValuesStayFiniteAtTheEdgesOfTheRange) {
  using Limits = std::numeric_limits<double>;
  struct Case {
    double v;
    const char* text;
  };
  const Case cases[] = {
      {Limits::max(), "1.7976931348623157E308"},
      {-Limits::max(), "-1.7976931348623157E308"},
      {std::nextafter(Limits::max(), 0.0), "1.7976931348623155E308"},
      {1.797693134862314e308, "1.79769313486231E308"},  // rounds down: the 15-digit form
      {Limits::min(), "2.2250738585072E-308"},
      {-Limits::min(), "-2.2250738585072E-308"},
      {Limits::denorm_min(), "5E-324"},
      {-Limits::denorm_min(), "-5E-324"},
      {3 * Limits::denorm_min(), "1.5E-323"},
      {1.2345678901234567e-315, "1.23456789E-315"},  // a subnormal keeps few digits
      {1e-310, "1E-310"},
      {-0.0, "0"},
      // The 15-digit rounding carries into a new leading digit.
      {9.9999999999999999e22, "1E23"},
      {999999999999999.9, "1E15"},
      {99999.9999999999999, "100000"},
      {-0.000099999999999999999, "-0.0001"},
      {9.99999999999999999e-6, "0.00001"},
      {0.99999999999999999, "1"},
  };
  for (const auto& c : cases) {
    const std::string text = FormatDouble(c.v);
    EXPECT_EQ(text, c.text) << c.v;
    const double back = std::strtod(text.c_str(), nullptr);
    EXPECT_TRUE(std::isfinite(back)) << text;
    EXPECT_EQ(std::signbit(back) && back != 0, std::signbit(c.v) && c.v != 0) << text;
  }
}

TEST(JsonParseLenient, AcceptsRelaxedSyntaxAndIgnoresTrailingText) {
  auto v = JsonParseLenient("{a:1, 'b':'x', /* c */ \"c\":[1,2,], // end\n} trailing");
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)["a"], 1);
  EXPECT_EQ((*v)["b"], "x");
  EXPECT_EQ((*v)["c"].size(), 2u);
  EXPECT_FALSE(JsonParseLenient(""));
  EXPECT_FALSE(JsonParseLenient("{\"a\":"));
  EXPECT_FALSE(JsonParseLenient(std::string(100000, '[')));
  auto s = JsonParseLenient(R"("\ud83d\ude00\ud800x")");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->get<std::string>(), "😀\xEF\xBF\xBDx");
}

// Found by fuzz_request_envelope: bytes of an encoded surrogate (ED B8 B8) in a request
// string were read as U+DE38 and written back as a lone "\ude38".
TEST(JsonText, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  const std::string bad[] = {"\xED\xB8\xB8", "\xC0\xA2", "\xE0\x80\xAF", "\xF4\x90\x80\x80",
                             "\xF7\xBF\xBF\xBF"};
  for (const auto& bytes : bad) {
    auto v = JsonParseLenient("\"" + bytes + "\"");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get<std::string>(), [&] {
      std::string r;
      for (size_t i = 0; i < bytes.size(); ++i) r += "\xEF\xBF\xBD";
      return r;
    }());
    EXPECT_EQ(JsonWrite(Json(bytes)).find("\\ud"), std::string::npos);
    EXPECT_TRUE(JsonParseStrict(JsonWrite(Json(bytes))));
    EXPECT_TRUE(JsonParseStrict(JsonWrite(Json(bytes), JsonEscape::kUtf8)));
  }
  EXPECT_EQ(JsonWrite(Json("\xF4\x8F\xBF\xBF")), "\"\\udbff\\udfff\"");
}

TEST(JsonPath, DottedMembers) {
  auto v = JsonParseStrict(R"({"url":{"quick":{"bench":"x"}},"n":5,"t":true})");
  ASSERT_TRUE(v);
  EXPECT_EQ(JsonPathString(*v, "url.quick.bench"), "x");
  EXPECT_EQ(JsonPathString(*v, "url.quick.missing"), "");
  EXPECT_EQ(JsonPathString(*v, "n.x"), "");
  EXPECT_EQ(JsonPathInt(*v, "n"), 5);
  EXPECT_TRUE(JsonPathBool(*v, "t"));
  // Numbers beyond long long saturate instead of converting out of range.
  auto big = JsonParseStrict(R"({"f":1e308,"g":-1e308,"u":18446744073709551615,"s":"12"})");
  ASSERT_TRUE(big);
  EXPECT_EQ(JsonPathInt(*big, "f"), std::numeric_limits<long long>::max());
  EXPECT_EQ(JsonPathInt(*big, "g"), std::numeric_limits<long long>::min());
  EXPECT_EQ(JsonPathInt(*big, "u"), std::numeric_limits<long long>::max());
  EXPECT_EQ(JsonPathInt(*big, "s"), 12);
  EXPECT_EQ(SaturatingInt(JsonPathInt(*big, "f")), std::numeric_limits<int>::max());
  EXPECT_FALSE(JsonParseStrict("{a:1}"));
}
