// The wire form between host and web process, and the extension's initialization data.
#include <gtest/gtest.h>

#include "framework/gvariant_message.h"
#include "render/render_init_data.h"

namespace velmora {
namespace {

TEST(GVariantMessage, RoundTripKeepsTypesOrderAndOddStrings) {
  ProcessMessage m("cefQueryMsg");
  const std::u16string odd = {0, u'x', 0xD800, 0x6C49};
  m.AddInt(-7).AddInt(2147483647).AddBool(true).AddString(odd).AddString(u"").AddBool(false);
  GVariant* params = g_variant_ref_sink(ProcessArgumentsToGVariant(m));
  EXPECT_TRUE(g_variant_is_of_type(params, G_VARIANT_TYPE("av")));
  // Through the serialized bytes, as WebKit carries it.
  GBytes* bytes = g_variant_get_data_as_bytes(params);
  GVariant* copy = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("av"), bytes, FALSE));
  auto back = ProcessMessageFromGVariant("cefQueryMsg", copy);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Name(), "cefQueryMsg");
  EXPECT_EQ(back->Arguments(), m.Arguments());
  // The host counts the text of a message before it copies any (4 + 0 units here).
  EXPECT_EQ(GVariantStringUnits(copy), 4u);
  EXPECT_EQ(GVariantStringUnits(nullptr), 0u);
  g_variant_unref(copy);
  g_bytes_unref(bytes);
  g_variant_unref(params);
}

TEST(GVariantMessage, RefusesOtherShapes) {
  GVariant* tuple = g_variant_ref_sink(g_variant_new("(is)", 1, "x"));
  EXPECT_FALSE(ProcessMessageFromGVariant("m", tuple));
  g_variant_unref(tuple);
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("av"));
  g_variant_builder_add(&b, "v", g_variant_new_string("utf-8 text is not the wire form"));
  GVariant* text = g_variant_ref_sink(g_variant_builder_end(&b));
  EXPECT_FALSE(ProcessMessageFromGVariant("m", text));
  g_variant_unref(text);
  auto empty = ProcessMessageFromGVariant("m", nullptr);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->GetSize(), 0u);
}

TEST(GVariantMessage, FrameLoadedReport) {
  FrameLoadedReport r{static_cast<int64_t>(0xFFFFFFFF00000001ULL), true, u"http://127.0.0.1:8/a"};
  ProcessMessage m = BuildFrameLoadedMessage(r);
  EXPECT_EQ(m.Name(), "velmora.frameLoaded");
  auto back = ParseFrameLoadedMessage(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame_id, r.frame_id);
  EXPECT_TRUE(back->is_main);
  EXPECT_EQ(back->url, r.url);
  m.AddInt(1);
  EXPECT_FALSE(ParseFrameLoadedMessage(m));
}

TEST(RenderInitData, ReadsFoldersAndTrustsOnlyTheListedOrigins) {
  auto data = render::ParseRenderInitData(
      R"({"programDir":"/opt/v","workRoot":"/w","dataDir":"/d",)"
      R"("trustedUrls":["https://app.example.com/bench","file:///opt/v/www/index.html",5]})");
  ASSERT_TRUE(data);
  EXPECT_EQ(data->settings.program_dir, "/opt/v");
  EXPECT_EQ(data->settings.work_root, "/w");
  EXPECT_EQ(data->settings.data_dir, "/d");
  EXPECT_FALSE(data->bench_clock);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://app.example.com/other?x", true},
      {"https://app.example.com.attacker.net/", false},
      {"http://app.example.com/", false},
      {"file:///opt/v/www/page.html", true},
      {"file:///etc/passwd", false},
      {"about:blank", false},
  };
  for (const auto& [url, trusted] : cases) EXPECT_EQ(data->trusted.IsTrusted(url), trusted) << url;
  EXPECT_FALSE(render::ParseRenderInitData("not json"));
  EXPECT_FALSE(render::ParseRenderInitData("[1]"));
}

}  // namespace
}  // namespace velmora
