// The SQLite module's argument handling in a bare JavaScriptCore context: page values
// built from the input are split into parameters and callbacks, bound to a statement,
// and the rows read back as arrays.
//
// Input: a flag byte (first argument index, with_complete, which SQL text), then values:
// each starts with an op byte (undefined, null, boolean, double, small integer, UTF-16
// string, function, array, object with parameter-like names, or a prepared oddity such
// as a Proxy or an object whose getters throw).
#include <JavaScriptCore/JavaScript.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/jsc/js_string.h"
#include "render/modules/sqlite/sqlite_binding.h"

namespace {

constexpr const char* kSql[] = {
    "select ?, ?2, :a, $b, @c",
    "select 1 where 0",
    "",
    "select ?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20,?21,?22,?23,"
    "?24,?25,?26,?27,?28,?29,?30,?31,?32,?33,?34,?35,?36,?37,?38,?39,?40,?41,?42,?43,?44,?45,"
    "?46,?47,?48,?49,?50,?51,?52,?53,?54,?55,?56,?57,?58,?59,?60,?61,?62,?63,?64,?65,?66,?67,?68,"
    "?69,?70",
};

constexpr const char* kOddities[] = {
    "(function(){})",
    "new Proxy([1,2,3], {get(t,k){ return k === 'length' ? Infinity : t[k]; }})",
    "new Proxy([1,2], {get(t,k){ return k === 'length' ? -5 : 'x'; }})",
    "({get ':a'(){ throw new Error('no'); }, get $b(){ return function(){}; }})",
    "Object.create(null)",
    "new Date(0)",
    "new Uint8Array([1,2,3])",
    "Symbol('s')",
    "10n",
    "'\\ud800x\\u0000y'",
    "[,,]",
    "({length: 1e300})",
    "-0",
    "NaN",
    "4294967295",
    "2147483648",
};

struct Fuzz {
  JSGlobalContextRef ctx = JSGlobalContextCreate(nullptr);
  std::vector<JSValueRef> oddities;
  sqlite3* db = nullptr;

  Fuzz() {
    for (const char* script : kOddities) {
      auto text = velmora::jsc::JsString::FromUtf8(script);
      JSValueRef v = JSEvaluateScript(ctx, text.get(), nullptr, nullptr, 0, nullptr);
      if (!v) v = JSValueMakeUndefined(ctx);
      JSValueProtect(ctx, v);
      oddities.push_back(v);
    }
    sqlite3_open(":memory:", &db);
  }
};

class Reader {
 public:
  Reader(JSContextRef ctx, const Fuzz& f, const uint8_t* data, size_t size)
      : ctx_(ctx), f_(f), p_(data), end_(data + size) {}
  ~Reader() {
    for (JSValueRef v : made_) JSValueUnprotect(ctx_, v);
  }
  bool More() const { return p_ < end_; }
  uint8_t Byte() { return p_ < end_ ? *p_++ : 0; }

  JSValueRef Value(int depth) {
    JSValueRef v = Make(depth);
    JSValueProtect(ctx_, v);
    made_.push_back(v);
    return v;
  }

 private:
  JSValueRef Make(int depth) {
    switch (Byte() % 10) {
      case 0: return JSValueMakeUndefined(ctx_);
      case 1: return JSValueMakeNull(ctx_);
      case 2: return JSValueMakeBoolean(ctx_, Byte() & 1);
      case 3: {
        double d = 0;
        uint8_t raw[sizeof d] = {};
        for (auto& b : raw) b = Byte();
        std::memcpy(&d, raw, sizeof d);
        return JSValueMakeNumber(ctx_, d);
      }
      case 4: return JSValueMakeNumber(ctx_, static_cast<int8_t>(Byte()));
      case 5: {
        std::u16string s(Byte() % 32, u'\0');
        for (auto& c : s) c = static_cast<char16_t>(Byte() | (Byte() << 8));
        auto text = velmora::jsc::JsString::FromUtf16(s);
        return JSValueMakeString(ctx_, text.get());
      }
      case 6: return f_.oddities[0];
      case 7: {
        if (depth > 2) return JSValueMakeNull(ctx_);
        std::vector<JSValueRef> items(Byte() % 8);
        for (auto& item : items) item = Value(depth + 1);
        return JSObjectMakeArray(ctx_, items.size(), items.data(), nullptr);
      }
      case 8: {
        if (depth > 2) return JSValueMakeNull(ctx_);
        static const char* kNames[] = {":a", "$b", "@c", "a", "b", "1", "?2", "length"};
        JSObjectRef obj = JSObjectMake(ctx_, nullptr, nullptr);
        for (int n = Byte() % 6; n > 0; --n) {
          auto name = velmora::jsc::JsString::FromUtf8(kNames[Byte() % 8]);
          JSObjectSetProperty(ctx_, obj, name.get(), Value(depth + 1), kJSPropertyAttributeNone, nullptr);
        }
        return obj;
      }
      default: return f_.oddities[Byte() % f_.oddities.size()];
    }
  }

  JSContextRef ctx_;
  const Fuzz& f_;
  const uint8_t* p_;
  const uint8_t* end_;
  std::vector<JSValueRef> made_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fuzz* fuzz = new Fuzz();  // lives for the whole run, like the page's context
  JSContextRef ctx = fuzz->ctx;
  Reader in(ctx, *fuzz, data, size);
  const uint8_t flags = in.Byte();
  const size_t first = flags & 1;
  const bool with_complete = flags & 2;
  const char* sql = kSql[(flags >> 2) % 4];

  std::vector<JSValueRef> args;
  while (in.More() && args.size() < 40) args.push_back(in.Value(0));
  std::vector<JSType> types(args.size());
  auto parsed = velmora::render::ParseParameterArguments(ctx, args, first, with_complete, types);
  (void)parsed.HasParameters();

  sqlite3_stmt* raw = nullptr;
  sqlite3_prepare_v2(fuzz->db, sql, -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
  velmora::render::BoundTextList texts;
  if (!velmora::render::BindParameters(ctx, stmt.get(), parsed, texts)) {
    while (velmora::render::StepStatement(stmt.get()) == SQLITE_ROW) {
      JSValueRef row = velmora::render::RowToArray(ctx, stmt.get());
      JSValueProtect(ctx, row);
      JSValueUnprotect(ctx, row);
    }
  }
  return 0;
}
