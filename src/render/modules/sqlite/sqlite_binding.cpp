#include "render/modules/sqlite/sqlite_binding.h"

#include <cmath>
#include <cstring>

#include "common/utf8.h"
#include "render/jsc/js_immediate.h"
#include "render/jsc/js_value.h"

namespace velmora::render {
namespace {

constexpr int kDataTypeError = -1;

bool IsFunctionValue(JSContextRef ctx, JSValueRef v, JSType type, bool fast) {
  if (type != kJSTypeObject) return false;
  return JSObjectIsFunction(ctx, jsc::immediate::ObjectOf(ctx, v, fast));
}

// The UTF-8 form of valid UTF-16; false at a lone surrogate.
bool Utf16ToUtf8(const JSChar* units, size_t n, std::vector<char>& out) {
  out.clear();
  out.reserve(n);  // enough for ASCII; a long text of other characters grows it
  for (size_t i = 0; i < n; ++i) {
    uint32_t cp = units[i];
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      if (cp > 0xDBFF || i + 1 >= n || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<uint32_t>(units[++i]) - 0xDC00);
    }
    if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return true;
}

// Strict UTF-8 as UTF-16; false for anything else (truncated, overlong, surrogates, past
// U+10FFFF).
bool Utf8ToUtf16(const unsigned char* s, size_t n, std::vector<JSChar>& out) {
  out.clear();
  size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    const Utf8Step step = DecodeUtf8(std::string_view(reinterpret_cast<const char*>(s), n), i);
    if (!step.code_point) return false;
    i += step.length;
    uint32_t cp = *step.code_point;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<JSChar>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<JSChar>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<JSChar>(cp));
    }
  }
  return true;
}

}  // namespace

int BindNumber(sqlite3_stmt* stmt, int i, double d) {
  if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::trunc(d) && !(d == 0 && std::signbit(d)))
    return sqlite3_bind_int(stmt, i, static_cast<int>(d));
  if (d >= 2147483648.0 && d <= 4294967295.0 && d == std::trunc(d))
    return sqlite3_bind_int64(stmt, i, static_cast<sqlite3_int64>(d));
  return sqlite3_bind_double(stmt, i, d);
}

int BindText(sqlite3_stmt* stmt, int i, const JSChar* chars, size_t length, const jsc::JsString& owner,
             BoundTextList& texts) {
  auto index = static_cast<size_t>(i - 1);
  if (texts.size() <= index) texts.resize(index + 1);  // moves keep the buffers in place
  BoundText& slot = texts[index];
  // A non-null pointer for the empty string, so it binds as text and not as NULL.
  static const char kEmpty[1] = {0};
  if (Utf16ToUtf8(chars, length, slot.spare)) {
    int rc = sqlite3_bind_text(stmt, i, slot.spare.empty() ? kEmpty : slot.spare.data(),
                               static_cast<int>(slot.spare.size()), SQLITE_STATIC);
    if (rc == SQLITE_OK) {
      std::swap(slot.utf8, slot.spare);
      slot.utf16 = jsc::JsString();
    }
    return rc;
  }
  int rc = sqlite3_bind_text16(stmt, i, chars, static_cast<int>(length * sizeof(JSChar)), SQLITE_STATIC);
  if (rc == SQLITE_OK) slot.utf16 = owner;
  return rc;
}

namespace {

// One value to parameter i. Texts are bound by reference and kept in texts, so SQLite
// reads them without another copy; a failed bind leaves the old text in place.
int BindValue(JSContextRef ctx, sqlite3_stmt* stmt, int i, JSValueRef v, JSType type, BoundTextList& texts) {
  bool fast = jsc::immediate::Enabled(ctx);
  switch (type) {
    case kJSTypeNull: return sqlite3_bind_null(stmt, i);
    case kJSTypeBoolean: return sqlite3_bind_int(stmt, i, JSValueToBoolean(ctx, v) ? 1 : 0);
    case kJSTypeNumber: return BindNumber(stmt, i, jsc::immediate::NumberOf(ctx, v, fast));
    case kJSTypeString: {
      jsc::JsString js = jsc::JsString::Adopt(JSValueToStringCopy(ctx, v, nullptr));
      return BindText(stmt, i, JSStringGetCharactersPtr(js.get()), JSStringGetLength(js.get()), js, texts);
    }
    default: return kDataTypeError;
  }
}

int BindOne(JSContextRef ctx, sqlite3_stmt* stmt, int i, JSValueRef v, BoundTextList& texts) {
  return BindValue(ctx, stmt, i, v, jsc::immediate::TypeOf(ctx, v, jsc::immediate::Enabled(ctx)), texts);
}

}  // namespace

ParsedArguments ParseParameterArguments(JSContextRef ctx, std::span<const JSValueRef> args, size_t first,
                                        bool with_complete, std::span<JSType> types) {
  ParsedArguments out;
  size_t n = args.size();
  if (n <= first) return out;
  bool fast = jsc::immediate::Enabled(ctx);
  size_t callback_at = n;
  JSType t0 = jsc::immediate::TypeOf(ctx, args[first], fast);
  types[first] = t0;
  if (t0 == kJSTypeObject) {
    JSObjectRef obj = jsc::immediate::ObjectOf(ctx, args[first], fast);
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
      if (first + 1 < n &&
          IsFunctionValue(ctx, args[first + 1], jsc::immediate::TypeOf(ctx, args[first + 1], fast), fast))
        callback_at = first + 1;
    }
  } else {
    size_t i = first;
    for (; i < n; ++i) {
      JSType t = i == first ? t0 : jsc::immediate::TypeOf(ctx, args[i], fast);
      types[i] = t;
      if (IsFunctionValue(ctx, args[i], t, fast)) {
        callback_at = i;
        break;
      }
    }
    out.list = args.subspan(first, i - first);
    out.list_types = std::span<const JSType>(types.data() + first, i - first);
  }
  if (callback_at < n) {
    out.callback = jsc::immediate::ObjectOf(ctx, args[callback_at], fast);
    if (with_complete && callback_at + 1 < n &&
        IsFunctionValue(ctx, args[callback_at + 1], jsc::immediate::TypeOf(ctx, args[callback_at + 1], fast),
                        fast))
      out.complete = jsc::immediate::ObjectOf(ctx, args[callback_at + 1], fast);
  }
  return out;
}

std::optional<std::string> BindParameters(JSContextRef ctx, sqlite3_stmt* stmt, const ParsedArguments& params,
                                          BoundTextList& texts) {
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
    if (rc == kDataTypeError) return DataTypeErrorText(i);
    if (rc != SQLITE_OK) return std::string(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  return std::nullopt;
}

int StepForRow(JSContextRef ctx, sqlite3_stmt* stmt, bool want_row, JSValueRef& row) {
  int rc = StepStatement(stmt);
  if (rc == SQLITE_ROW && want_row) row = RowToArray(ctx, stmt);
  if (rc == SQLITE_DONE) row = JSValueMakeNull(ctx);
  return rc;
}

int StepAllRows(JSContextRef ctx, sqlite3_stmt* stmt, bool want_rows, JSValueRef& rows) {
  JSObjectRef array = want_rows ? JSObjectMakeArray(ctx, 0, nullptr, nullptr) : nullptr;
  unsigned count = 0;
  int rc;
  while ((rc = StepStatement(stmt)) == SQLITE_ROW) {
    if (array) JSObjectSetPropertyAtIndex(ctx, array, count++, RowToArray(ctx, stmt), nullptr);
  }
  if (rc == SQLITE_DONE && array) rows = array;
  return rc;
}

JSValueRef RowToArray(JSContextRef ctx, sqlite3_stmt* stmt) {
  thread_local std::vector<JSChar> units;
  bool fast = jsc::immediate::Enabled(ctx);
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
        v = jsc::immediate::MakeNumber(ctx, static_cast<double>(sqlite3_column_int64(stmt, i)), fast);
        break;
      case SQLITE_FLOAT: v = jsc::immediate::MakeNumber(ctx, sqlite3_column_double(stmt, i), fast); break;
      case SQLITE_TEXT: {
        // The stored UTF-8, decoded here: asking SQLite for UTF-16 makes it convert into
        // a buffer of its own first. Bytes that are not strict UTF-8 take SQLite's route.
        const unsigned char* bytes = sqlite3_column_text(stmt, i);
        auto count = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        JSStringRef s;
        if (Utf8ToUtf16(bytes, count, units)) {
          s = JSStringCreateWithCharacters(units.data(), units.size());
        } else {
          const void* text = sqlite3_column_text16(stmt, i);
          size_t length = static_cast<size_t>(sqlite3_column_bytes16(stmt, i)) / sizeof(JSChar);
          s = JSStringCreateWithCharacters(static_cast<const JSChar*>(text), length);
        }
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
      default: v = jsc::immediate::MakeNull(ctx, fast); break;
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
