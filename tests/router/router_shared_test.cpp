#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <set>
#include <string>
#include <thread>

#include "common/utf8.h"
#include "router/browser_info_map.h"
#include "router/id_generator.h"
#include "router/request_file.h"
#include "router/router_config.h"
#include "router/router_messages.h"

namespace velmora {
namespace {

TEST(IdGenerator, StartsAtOneAndSkipsZeroOnWrapAround) {
  IdGenerator fresh;
  EXPECT_EQ(fresh.GetNextId(), 1);
  EXPECT_EQ(fresh.GetNextId(), 2);

  IdGenerator high(INT32_MAX - 1);
  EXPECT_EQ(high.GetNextId(), INT32_MAX);
  EXPECT_EQ(high.GetNextId(), INT32_MIN);
  IdGenerator minus(-2);
  EXPECT_EQ(minus.GetNextId(), -1);
  EXPECT_EQ(minus.GetNextId(), 1);

  IdGenerator64 fresh64;
  EXPECT_EQ(fresh64.GetNextId(), 1);
  IdGenerator64 high64(INT64_MAX);
  EXPECT_EQ(high64.GetNextId(), INT64_MIN);
  IdGenerator64 minus64(-1);
  EXPECT_EQ(minus64.GetNextId(), 1);
}

TEST(IdGenerator, ConcurrentCallersNeverShareAnId) {
  IdGenerator gen32;
  IdGenerator64 gen64;
  constexpr int kPerThread = 20000;
  std::vector<std::vector<int64_t>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        got[t].push_back(gen32.GetNextId());
        got[t].push_back(gen64.GetNextId() + (int64_t{1} << 40));
      }
    });
  }
  for (auto& th : threads) th.join();
  std::set<int64_t> all;
  for (auto& v : got) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), 4u * kPerThread * 2);
}

struct Info {
  int value;
};
using Map = BrowserInfoMap<int64_t, Info>;

TEST(BrowserInfoMap, FindAbsentDoesNotVisit) {
  Map map;
  map.Add(1, 10, std::make_shared<Info>(Info{7}));
  int calls = 0;
  auto visitor = [&](int, int64_t, const Map::InfoPtr&, bool&) { return ++calls, true; };
  Map::FunctionVisitor<decltype(visitor)> v(visitor);
  EXPECT_EQ(map.Find(2, 10, &v), nullptr);
  EXPECT_EQ(map.Find(1, 11, &v), nullptr);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(map.Find(1, 10)->value, 7);
}

TEST(BrowserInfoMap, FindWithRemovalHandsBackTheObject) {
  Map map;
  map.Add(1, 10, std::make_shared<Info>(Info{7}));
  auto remover = [](int, int64_t, const Map::InfoPtr&, bool& remove) { return remove = true, true; };
  Map::FunctionVisitor<decltype(remover)> v(remover);
  auto info = map.Find(1, 10, &v);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->value, 7);
  EXPECT_TRUE(map.Empty());
}

TEST(BrowserInfoMap, VisitorRemovingEveryEntryEmptiesTheBrowser) {
  Map map;
  for (int64_t id = 1; id <= 5; ++id) map.Add(1, id, std::make_shared<Info>(Info{0}));
  map.Add(2, 1, std::make_shared<Info>(Info{0}));
  int visited = 0;
  map.ForEach(1, [&](int browser, int64_t, const Map::InfoPtr&, bool& remove) {
    EXPECT_EQ(browser, 1);
    ++visited;
    remove = true;
    return true;
  });
  EXPECT_EQ(visited, 5);
  EXPECT_EQ(map.Size(1), 0u);
  EXPECT_FALSE(map.Empty());
  map.ForEach([](int, int64_t, const Map::InfoPtr&, bool& remove) { return remove = true, true; });
  EXPECT_TRUE(map.Empty());
  EXPECT_EQ(map.Size(), 0u);
}

TEST(BrowserInfoMap, FalseStopsTheWalkAfterCleaningUpTheBrowser) {
  Map map;
  map.Add(1, 1, std::make_shared<Info>(Info{0}));
  map.Add(2, 1, std::make_shared<Info>(Info{0}));
  map.Add(2, 2, std::make_shared<Info>(Info{0}));
  int visited = 0;
  map.ForEach([&](int, int64_t, const Map::InfoPtr&, bool& remove) {
    ++visited;
    remove = true;
    return false;
  });
  EXPECT_EQ(visited, 1);
  EXPECT_EQ(map.Size(), 2u);
  // The walk stopped; whichever browser it visited lost its entry and, if that was the
  // last one, the browser entry itself.
  EXPECT_TRUE(map.Size(1) == 0 || map.Size(2) == 1);
}

TEST(BrowserInfoMap, VisitorMayChangeTheMapDuringTheWalk) {
  Map map;
  for (int64_t id = 1; id <= 4; ++id) map.Add(1, id, std::make_shared<Info>(Info{0}));
  int visited = 0;
  map.ForEach(1, [&](int, int64_t id, const Map::InfoPtr&, bool& remove) {
    ++visited;
    // Remove another entry behind the walk's back, and this one too.
    map.Find(1, id == 1 ? 2 : 1);
    remove = true;
    return true;
  });
  EXPECT_EQ(visited, 4);
  EXPECT_TRUE(map.Empty());
}

TEST(BrowserInfoMapDeathTest, DuplicateAddIsAProgrammingError) {
  Map map;
  map.Add(1, 1, std::make_shared<Info>(Info{0}));
  EXPECT_DEATH(map.Add(1, 1, std::make_shared<Info>(Info{0})), "duplicate");
}

TEST(RouterConfig, NamesAndValidity) {
  const auto& config = DefaultRouterConfig();
  EXPECT_EQ(QueryMessageName(config), "cefQueryMsg");
  EXPECT_EQ(CancelMessageName(config), "cefQueryCancelMsg");
  EXPECT_TRUE(IsValidConfig(config));
  EXPECT_FALSE(IsValidConfig({"cefQuery", ""}));
  EXPECT_FALSE(IsValidConfig({"", "cefQueryCancel"}));
}

TEST(RouterMessages, RoundTripKeepsEveryValue) {
  RouterQueryMessage q{int64_t{-0x123456789A}, true, 3, 4, std::u16string(u"a\0b\xD800", 4), true};
  auto m = BuildQueryMessage("cefQueryMsg", q);
  ASSERT_EQ(m.GetSize(), 7u);
  auto back = ParseQueryMessage(m);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->frame_id, q.frame_id);
  EXPECT_TRUE(back->is_main_frame);
  EXPECT_EQ(back->context_id, 3);
  EXPECT_EQ(back->request_id, 4);
  EXPECT_EQ(back->request, q.request);
  EXPECT_TRUE(back->persistent);

  auto ok = ParseAnswerMessage(BuildSuccessAnswer("n", 1, 2, u"r"));
  ASSERT_TRUE(ok);
  EXPECT_TRUE(ok->success);
  EXPECT_EQ(ok->response, u"r");
  auto failed = ParseAnswerMessage(BuildFailureAnswer("n", 1, 2, -1, u"m"));
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->error_code, -1);
  EXPECT_EQ(failed->error_message, u"m");
  // Several answers back to back: each in order; not a message of one answer.
  ProcessMessage several = BuildSuccessAnswer("n", 1, 2, u"r");
  AddFailureAnswer(several, 1, 3, 1001, u"m");
  AddSuccessAnswer(several, 4, 5, u"");
  auto all = ParseAnswerMessages(several);
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].response, u"r");
  EXPECT_EQ((*all)[1].request_id, 3);
  EXPECT_EQ((*all)[1].error_code, 1001);
  EXPECT_EQ((*all)[1].error_message, u"m");
  EXPECT_TRUE((*all)[2].success);
  EXPECT_EQ((*all)[2].context_id, 4);
  EXPECT_FALSE(ParseAnswerMessage(several));
  auto one = ParseAnswerMessages(BuildSuccessAnswer("n", 1, 2, u"r"));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->size(), 1u);
  // Several queries back to back, likewise.
  ProcessMessage queries = BuildQueryMessage("cefQueryMsg", q);
  AddQuery(queries, RouterQueryMessage{7, false, 8, 9, u"second", false});
  auto both = ParseQueryMessages(queries);
  ASSERT_TRUE(both);
  ASSERT_EQ(both->size(), 2u);
  EXPECT_EQ((*both)[0].request, q.request);
  EXPECT_EQ((*both)[1].frame_id, 7);
  EXPECT_EQ((*both)[1].request_id, 9);
  EXPECT_EQ((*both)[1].request, u"second");
  EXPECT_FALSE(ParseQueryMessage(queries));
  auto cancel = ParseCancelMessage(BuildCancelMessage("c", {5, 0}));
  ASSERT_TRUE(cancel);
  EXPECT_EQ(cancel->context_id, 5);
  EXPECT_EQ(cancel->request_id, 0);
}

TEST(RouterMessages, MalformedShapesAreRefused) {
  ProcessMessage six("q");
  six.AddInt(0).AddInt(0).AddBool(true).AddInt(1).AddInt(1).AddString(u"x");
  EXPECT_FALSE(ParseQueryMessage(six));
  ProcessMessage wrong_type("q");
  wrong_type.AddInt(0).AddInt(0).AddInt(1).AddInt(1).AddInt(1).AddString(u"x").AddBool(false);
  EXPECT_FALSE(ParseQueryMessage(wrong_type));
  // A whole query and a part of one, or a malformed second: none of the message.
  ProcessMessage and_a_half = BuildQueryMessage("q", {1, true, 1, 1, u"x", false});
  and_a_half.AddInt(0).AddInt(0).AddBool(true);
  EXPECT_FALSE(ParseQueryMessages(and_a_half));
  ProcessMessage bad_second = BuildQueryMessage("q", {1, true, 1, 1, u"x", false});
  bad_second.AddInt(0).AddInt(0).AddInt(1).AddInt(1).AddInt(1).AddString(u"x").AddBool(false);
  EXPECT_FALSE(ParseQueryMessages(bad_second));
  EXPECT_FALSE(ParseQueryMessages(ProcessMessage("q")));
  ProcessMessage cancel3("c");
  cancel3.AddInt(1).AddInt(1).AddInt(1);
  EXPECT_FALSE(ParseCancelMessage(cancel3));
  ProcessMessage success5("a");
  success5.AddInt(1).AddInt(1).AddBool(true).AddString(u"").AddString(u"");
  EXPECT_FALSE(ParseAnswerMessage(success5));
  ProcessMessage failure4("a");
  failure4.AddInt(1).AddInt(1).AddBool(false).AddInt(3);
  EXPECT_FALSE(ParseAnswerMessage(failure4));
  // A list is refused whole when any answer in it is cut short or mistyped, or it is empty.
  ProcessMessage cut = BuildSuccessAnswer("a", 1, 1, u"ok");
  cut.AddInt(1).AddInt(2).AddBool(false).AddInt(3);
  EXPECT_FALSE(ParseAnswerMessages(cut));
  ProcessMessage mistyped = BuildSuccessAnswer("a", 1, 1, u"ok");
  mistyped.AddInt(1).AddInt(2).AddBool(true).AddInt(3);
  EXPECT_FALSE(ParseAnswerMessages(mistyped));
  EXPECT_FALSE(ParseAnswerMessages(ProcessMessage("a")));
}

TEST(FrameId, HalvesRoundTrip) {
  for (int64_t id : {int64_t{0}, int64_t{1}, int64_t{-1}, INT64_MAX, INT64_MIN, int64_t{0x1FFFFFFFF}}) {
    EXPECT_EQ(FrameIdFromHalves(FrameIdLow(id), FrameIdHigh(id)), id);
  }
}

// A request too long for a query message: its text in a sealed memory file, read back
// as the UTF-8 the host would make of it; a file over the reader's limit is not read,
// and one holding bytes that are not UTF-8 is mended.
TEST(RequestFile, CarriesTheTextSealedAndReadsItBackAsValidUtf8) {
  // A surrogate pair across the writer's 64 Ki-unit slices, and a lone surrogate.
  std::u16string text(65535, u'a');
  text += u"\U0001F600";
  text += char16_t{0xD800};
  text += u"z";
  std::string error;
  std::optional<UniqueFd> file = WriteRequestFile(text, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(::write(file->get(), "x", 1), -1) << "the file is sealed";
  std::optional<std::string> back = ReadRequestFile(file->get(), kMaxRequestBytes, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(*back, Utf16ToUtf8(text));
  EXPECT_FALSE(ReadRequestFile(file->get(), back->size() - 1, error));
  EXPECT_NE(error.find(std::to_string(back->size()) + " bytes as UTF-8, over the limit"), std::string::npos)
      << error;

  UniqueFd raw(::memfd_create("test", MFD_CLOEXEC));
  ASSERT_EQ(::write(raw.get(), "a\xFFz", 3), 3);
  EXPECT_EQ(ReadRequestFile(raw.get(), 100, error), "a\xEF\xBF\xBDz");

  // The query file message: the query's arguments with an empty request, and the file.
  RouterQueryMessage q{0x100000002LL, false, 3, 4, u"", true};
  ProcessMessage m = BuildQueryFileMessage("cefQueryFileMsg", q, std::move(*file));
  ASSERT_GE(m.File(), 0);
  std::optional<RouterQueryMessage> parsed = ParseQueryFileMessage(m);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->frame_id, q.frame_id);
  EXPECT_EQ(parsed->request_id, 4);
  EXPECT_TRUE(parsed->persistent);
  EXPECT_FALSE(ParseQueryFileMessage(BuildQueryMessage("cefQueryFileMsg", q))) << "no file";
}

}  // namespace
}  // namespace velmora
