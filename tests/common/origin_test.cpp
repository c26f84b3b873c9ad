#include "common/origin.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/temp_folder.h"

using namespace velmora;

TEST(Origin, ParsedTriplesComparedExactly) {
  TrustedOrigins t;
  t.AddUrl("https://app.example.com/bench/index.html?x=1");
  t.AddUrl("http://127.0.0.1:8080/server");
  t.AddUrl("http://[::1]:8081/ipv6");
  struct Case {
    const char* url;
    bool trusted;
  };
  const Case cases[] = {
      {"https://app.example.com/other", true},
      {"https://APP.example.com:443/", true},
      {"https://app.example.com.attacker.net/", false},
      {"https://app.example.com:444/", false},
      {"http://app.example.com/", false},
      {"https://user@app.example.com/", true},
      {"https://app.example.com@attacker.net/", false},
      {"https://app.example.com:443@attacker.net/", false},
      {"http://[::1]:8081/other", true},
      {"http://[::1]/", false},
      {"http://[::2]:8081/", false},
      {"http://[::1]:8081@127.0.0.1:8080/", true},  // userinfo dropped: the host is 127.0.0.1:8080
      {"https://attacker.net/?https://app.example.com/", false},
      {"http://127.0.0.1:8080/x", true},
      {"http://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"about:blank", false},
      {"about:srcdoc", false},
      {"data:text/html,<script>1</script>", false},
      {"not a url", false},
      // A blob: URL counts by the origin of the document that made it.
      {"blob:https://app.example.com/6d3c1f52-0a4e-4f8e-9d1b-2f7f3a1c9e10", true},
      {"blob:http://127.0.0.1:8080/x", true},
      {"blob:https://attacker.net/6d3c1f52", false},
      {"blob:null/6d3c1f52", false},
      {"blob:blob:https://app.example.com/x", false},
      {"blob:", false},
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

TEST(Origin, FileUrlsCountWhereTheirFilesReallyAre) {
  namespace fs = std::filesystem;
  const velmora::testing::TempFolder scratch;
  const fs::path& root = scratch.Path();
  fs::create_directories(root / "app" / "www");
  fs::create_directories(root / "outside");
  std::ofstream(root / "outside" / "page.html") << "x";
  std::ofstream(root / "app" / "www" / "bench.html") << "x";
  fs::create_symlink(root / "outside" / "page.html", root / "app" / "www" / "linked.html");
  fs::create_symlink(root / "outside", root / "app" / "linkdir");
  fs::create_directory_symlink(root / "app", root / "applink");
  fs::create_symlink(root / "app" / "www" / "bench.html", root / "outside" / "in.html");

  TrustedOrigins t;
  t.SetProgramDir((root / "applink").string());  // the folder itself reached through a link
  t.AddUrl("file://" + (root / "app" / "www" / "bench.html").string());
  const struct {
    fs::path path;
    bool trusted;
  } cases[] = {
      {root / "app" / "www" / "bench.html", true},   {root / "applink" / "www" / "bench.html", true},
      {root / "outside" / "in.html", true},  // a link from elsewhere to a page of the folder
      {root / "app" / "www" / "linked.html", false}, {root / "app" / "linkdir" / "page.html", false},
      {root / "app" / "www" / "missing.html", true}, {root / "outside" / "page.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(t.IsTrusted("file://" + c.path.string()), c.trusted) << c.path;
}

TEST(Origin, DocumentsCountByTheOriginTheEngineHoldsForThem) {
  TrustedOrigins t;
  t.SetProgramDir("/opt/velmora");
  t.AddUrl("file:///opt/velmora/www/bench.html");
  t.AddUrl("https://app.example.com/bench");
  struct Case {
    const char* url;
    std::optional<std::string> origin;
    bool trusted;
  };
  const Case cases[] = {
      {"https://app.example.com/x", "https://app.example.com", true},
      {"https://app.example.com/x", "https://app.example.com:443", true},
      // A sandboxed frame or a sandboxing policy: the document's origin is opaque.
      {"https://app.example.com/x", "null", false},
      {"https://app.example.com/x", std::nullopt, false},
      {"https://app.example.com/x", "https://attacker.net", false},
      {"https://attacker.net/x", "https://attacker.net", false},
      {"blob:https://app.example.com/6d3c1f52", "https://app.example.com", true},
      {"file:///opt/velmora/www/x.html", "file://", true},
      {"file:///opt/velmora/www/x.html", "null", false},
      {"file:///etc/x.html", "file://", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(t.IsTrustedDocument(c.url, c.origin), c.trusted) << c.url << " " << c.origin.value_or("-");
}
