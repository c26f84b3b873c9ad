#include "common/origin.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(Origin, ParsedTriplesComparedExactly) {
  TrustedOrigins t;
  t.AddUrl("https://app.example.com/bench/index.html?x=1");
  t.AddUrl("http://127.0.0.1:8080/server");
  struct Case { const char* url; bool trusted; };
  const Case cases[] = {
      {"https://app.example.com/other", true},
      {"https://APP.example.com:443/", true},
      {"https://app.example.com.attacker.net/", false},
      {"https://app.example.com:444/", false},
      {"http://app.example.com/", false},
      {"https://user@app.example.com/", true},
      {"https://attacker.net/?https://app.example.com/", false},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(t.IsTrusted(c.url), c.trusted) << c.url;
}

TEST(Origin, FileUrlsTrustOnlyTheProgramFolder) {
  TrustedOrigins t;
  t.SetProgramDir("/opt/velmora");
  t.AddUrl("file:///opt/velmora/www/bench.html");
  EXPECT_TRUE(t.IsTrusted("file:///opt/velmora/www/other.html"));
  EXPECT_FALSE(t.IsTrusted("file:///opt/velmora/../etc/x.html"));
  EXPECT_FALSE(t.IsTrusted("file:///opt/velmora%2F..%2Fetc/x.html"));
  EXPECT_FALSE(t.IsTrusted("file:///opt/velmoraX/a.html"));
  EXPECT_FALSE(t.IsTrusted("file://otherhost/opt/velmora/a.html"));
}
