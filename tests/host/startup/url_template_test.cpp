#include "host/startup/url_template.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(ExpandUrl, Table) {
  Json doc = *JsonParseLenient(R"({
    "a": {"b": "p"}, "c": "q", "n": 8080, "lit": "{c}",
    "url": {
      "bench": "{a.b}/x?y={c}",
      "missing": "{a.b}/x?y={zz}",
      "literal": "{lit}!",
      "blank": "{a b}/{c}",
      "hyphen": "{a-b}{c}",
      "empty": "{}{c}",
      "nested": "{{c}}",
      "number": "http://h:{n}/",
      "unclosed": "{c",
      "app": "{app}/www/bench.html",
      "slash": "{x/y}|{x\\y}"
    },
    "x/y": "s"
  })");
  TemplateDefaults defaults{{"app", "file:///opt/v"}, {"c", "default-not-used"}};
  struct Case {
    const char* key;
    const char* want;
  } cases[] = {
      {"url.bench", "p/x?y=q"},
      {"url.missing", "p/x?y="},
      {"url.literal", "{c}!"},  // inserted text is not scanned again
      {"url.blank", "{a b}/q"},
      {"url.hyphen", "{a-b}q"},
      {"url.empty", "{}q"},
      {"url.nested", "{q}"},
      {"url.number", "http://h:8080/"},
      {"url.unclosed", "{c"},
      {"url.app", "file:///opt/v/www/bench.html"},
      {"url.slash", "s|"},
      {"url.none", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandUrl(doc, c.key, defaults), c.want) << c.key;
}

TEST(ExpandUrl, DocumentValueWinsOverDefault) {
  Json doc = *JsonParseLenient(R"({"app": "https://x", "u": "{app}/b"})");
  EXPECT_EQ(ExpandUrl(doc, "u", {{"app", "file:///opt/v"}}), "https://x/b");
}

}  // namespace
}  // namespace velmora
