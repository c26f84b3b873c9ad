#include "render/modules/sqlite/sqlite_binding.h"

#include <cmath>
#include <cstring>

#include "render/jsc/js_value.h"
#include "render/modules/sqlite/js_immediate.h"

namespace velmora::render {
namespace {

constexpr int kDataTypeError = -1;

bool IsFunctionValue(JSContextRef ctx, JSValueRef v, JSType type) {
  if (type != kJSTypeObject) return false;
  return JSObjectIsFunction(ctx, JSValueToObject(ctx, v, nullptr));
}

// One value to parameter i. Texts are bound by reference and kept in texts, so SQLite
// reads them without another copy; a failed bind leaves the old text in place.
int BindValue(JSContextRef ctx, sqlite3_stmt* stmt, int i, JSValueRef v, JSType type,
              std::vector<jsc::JsString>& texts) {
  bool fast = immediate::Enabled(ctx);
  switch (type) {
    case kJSTypeNull: return sqlite3_bind_null(stmt, i);
    case kJSTypeBoolean: return sqlite3_bind_int(stmt, i, JSValueToBoolean(ctx, v) ? 1 : 0);
    case kJSTypeNumber: {
      double d = immediate::NumberOf(ctx, v, fast);
      if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d) && !(d == 0 && std::signbit(d)))
        return sqlite3_bind_int(stmt, i, static_cast<int>(d));
      if (d >= 2147483648.0 && d <= 4294967295.0 && d == std::trunc(d))
        return sqlite3_bind_int64(stmt, i, static_cast<sqlite3_int64>(d));
      return sqlite3_bind_double(stmt, i, d);
    }
    case kJSTypeString: {
      jsc::JsString s = jsc::JsString::Adopt(JSValueToStringCopy(ctx, v, nullptr));
      const JSChar* chars = JSStringGetCharactersPtr(s.get());
      size_t length = JSStringGetLength(s.get());
      // A non-null pointer for the empty string, so it binds as text and not as NULL.
      static const JSChar kEmpty[1] = {0};
      int rc = sqlite3_bind_text16(stmt, i, length ? chars : kEmpty,
                                   static_cast<int>(length * sizeof(JSChar)), SQLITE_STATIC);
      if (rc == SQLITE_OK) {
        auto index = static_cast<size_t>(i - 1);
        if (texts.size() <= index) texts.resize(index + 1);
        texts[index] = std::move(s);
      }
      return rc;
    }
    default: return kDataTypeError;
  }
}

int BindOne(JSContextRef ctx, sqlite3_stmt* stmt, int i, JSValueRef v,
            std::vector<jsc::JsString>& texts) {
  return BindValue(ctx, stmt, i, v, immediate::TypeOf(ctx, v, immediate::Enabled(ctx)), texts);
}

}  // namespace

TParsedArguments ParseParameterArguments(JSContextRef ctx, std::span<const JSValueRef> args,
                                         size_t first, bool with_complete, std::span<JSType> types) {
  TParsedArguments out;
  size_t n = args.size();
  if (n <= first) return out;
  bool fast = immediate::Enabled(ctx);
  size_t callback_at = n;
  JSType t0 = immediate::TypeOf(ctx, args[first], fast);
  types[first] = t0;
  if (t0 == kJSTypeObject) {
    JSObjectRef obj = JSValueToObject(ctx, args[first], nullptr);
    if (JSObjectIsFunction(ctx, obj)) {
      callback_at = first;
    } else {
      if (JSValueIsArray(ctx, obj)) {
        out.array = obj;
        JSValueRef len = jsc::GetProperty(ctx, obj, "length");
        double d = len ? JSValueToNumber(ctx, len, nullptr) : 0;
        out.array_length = d > 0 ? static_cast<size_t>(d) : 0;
      } else {
        out.named = obj;
      }
      if (first + 1 < n && IsFunctionValue(ctx, args[first + 1], JSValueGetType(ctx, args[first + 1])))
        callback_at = first + 1;
    }
  } else {
    size_t i = first;
    for (; i < n; ++i) {
      JSType t = i == first ? t0 : immediate::TypeOf(ctx, args[i], fast);
      types[i] = t;
      if (IsFunctionValue(ctx, args[i], t)) {
        callback_at = i;
        break;
      }
    }
    out.list = args.subspan(first, i - first);
    out.list_types = std::span<const JSType>(types.data() + first, i - first);
  }
  if (callback_at < n) {
    out.callback = JSValueToObject(ctx, args[callback_at], nullptr);
    if (with_complete && callback_at + 1 < n && jsc::IsFunction(ctx, args[callback_at + 1]))
      out.complete = JSValueToObject(ctx, args[callback_at + 1], nullptr);
  }
  return out;
}

std::optional<std::string> BindParameters(JSContextRef ctx, sqlite3_stmt* stmt,
                                          const TParsedArguments& params,
                                          std::vector<jsc::JsString>& texts) {
  int count = stmt ? sqlite3_bind_parameter_count(stmt) : 0;
  for (int i = 1; i <= count; ++i) {
    int rc = SQLITE_OK;
    if (params.named) {
      const char* name = sqlite3_bind_parameter_name(stmt, i);
      if (!name) continue;
      JSValueRef value = jsc::GetProperty(ctx, params.named, name);
      if (!value) continue;
      rc = BindOne(ctx, stmt, i, value, texts);
    } else if (params.array) {
      auto index = static_cast<unsigned>(i - 1);
      if (index >= params.array_length) break;
      JSValueRef value = JSObjectGetPropertyAtIndex(ctx, params.array, index, nullptr);
      rc = BindOne(ctx, stmt, i, value, texts);
    } else {
      auto index = static_cast<size_t>(i - 1);
      if (index >= params.list.size()) break;
      rc = BindValue(ctx, stmt, i, params.list[index], params.list_types[index], texts);
    }
    if (rc == kDataTypeError) return "binding param(" + std::to_string(i) + ") data type error";
    if (rc != SQLITE_OK) return std::string(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  return std::nullopt;
}

JSValueRef RowToArray(JSContextRef ctx, sqlite3_stmt* stmt) {
  bool fast = immediate::Enabled(ctx);
  int n = sqlite3_column_count(stmt);
  constexpr int kOnStack = 64;
  // Cells stay on the stack, where the collector sees them, until the array holds them.
  JSValueRef cells[kOnStack];
  JSObjectRef wide = n > kOnStack ? JSObjectMakeArray(ctx, 0, nullptr, nullptr) : nullptr;
  for (int i = 0; i < n; ++i) {
    JSValueRef v;
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        // The whole 64-bit value: exact up to 2^53, as every page number is.
        v = immediate::MakeNumber(ctx, static_cast<double>(sqlite3_column_int64(stmt, i)), fast);
        break;
      case SQLITE_FLOAT: v = immediate::MakeNumber(ctx, sqlite3_column_double(stmt, i), fast); break;
      case SQLITE_TEXT: {
        const void* text = sqlite3_column_text16(stmt, i);
        size_t units = static_cast<size_t>(sqlite3_column_bytes16(stmt, i)) / sizeof(JSChar);
        JSStringRef s = JSStringCreateWithCharacters(static_cast<const JSChar*>(text), units);
        v = JSValueMakeString(ctx, s);
        JSStringRelease(s);
        break;
      }
      case SQLITE_BLOB: {
        static const JSChar kBlob[] = {'{', 'B', 'L', 'O', 'B', '}'};
        JSStringRef s = JSStringCreateWithCharacters(kBlob, 6);
        v = JSValueMakeString(ctx, s);
        JSStringRelease(s);
        break;
      }
      default: v = immediate::MakeNull(ctx, fast); break;
    }
    if (wide)
      JSObjectSetPropertyAtIndex(ctx, wide, static_cast<unsigned>(i), v, nullptr);
    else
      cells[i] = v;
  }
  if (wide) return wide;
  return JSObjectMakeArray(ctx, static_cast<size_t>(n), cells, nullptr);
}

}  // namespace velmora::render
