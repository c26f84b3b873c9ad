#include "render/modules/sqlite/statement_fast_path.h"

#include <sqlite3.h>

#include <array>
#include <memory>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "render/jsc/js_builtins.h"
#include "render/jsc/js_immediate.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/sqlite_binding.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/modules/sqlite/statement_object.h"

namespace velmora::render {
namespace {

// The shared buffer. Parameters: slot 2+2k holds the tag of parameter k, slot 3+2k its
// number (a text's length in code units; the texts follow each other in one string).
// Rows: slot 1 holds the number of rows written, then each row is its column count and
// a (tag, number) pair per column, the texts' code units following each other in units.
// Slot 0 and 1 also carry run's receiver (kind, value).
constexpr size_t kSlotCount = 8192;
// The last two slots are the deferred reset's: the handle of the statement whose last
// get gave a row inside a transaction, if that was the context's last native call (nGet
// writes it, every native call clears it first), and the handle of the statement whose
// reset waits (0 for none). Rows and parameters stay below them.
constexpr size_t kSlotRowInTransaction = kSlotCount - 1;
constexpr size_t kSlotDeferred = kSlotCount - 2;
constexpr size_t kDataSlots = kSlotCount - 2;
constexpr size_t kUnitCount = 32768;
constexpr int kMaxParameters = 64;     // more go to the native method
constexpr int kMaxRowColumns = 32;     // wider rows are built by the API (RowToArray)
constexpr int kNarrowRow = 8;          // rows up to this wide are made by the smallest code
constexpr size_t kTextPiece = 64;      // texts are made of pieces of up to this many units

// The buffer of the context whose native function is running: set on entry to each of
// them from the function's private data. Only the page's script thread uses them, and
// only between a native call and the JavaScript that reads it back, with no page code in
// between.
double* g_slots = nullptr;
JSChar* g_units = nullptr;

// A context's buffer: the memory of two typed arrays the engine made (a web process
// refuses typed arrays over memory of its own), pinned when their pointers were taken,
// and kept alive by the fast path's closure as long as the native functions are.
struct Buffers {
  double* slots;
  JSChar* units;
};

// Tags of the buffer (the JavaScript above writes and reads the same numbers).
// kTagSkip: a named parameter the object has no member for, which keeps its value.
constexpr int kTagNull = 0, kTagNumber = 1, kTagText = 2, kTagFalse = 3, kTagTrue = 4, kTagOther = 5, kTagSkip = 6;

// What a native call gives back besides rows in the buffer and error texts.
constexpr double kSlow = -1;  // nothing was done: the native method must handle the call
constexpr double kRowOrDone = 0;
constexpr double kNoRowOrMore = 1;

constexpr std::string_view kHelperKey = "sqlite.statement";
constexpr std::string_view kSlotsKey = "sqlite.statement.slots";

// text(n): the next n code units as a string. fromCharCode takes them from an array of
// exactly n elements (n <= kTextPiece): one of the arrays kept for each length, made as
// literals so that every element is the array's own and storing into it never reaches
// Array.prototype; a longer text is joined from such pieces. One small function, not a
// call site per length: the engine compiles it in a fraction of the time.
std::string TextFunctionSource() {
  const std::string piece = std::to_string(kTextPiece);
  std::string s = "var lengths = [[]";
  for (size_t n = 1; n <= kTextPiece; ++n) {
    s += ", [";
    for (size_t i = 0; i < n; ++i) s += i ? ",0" : "0";
    s += "]";
  }
  s += "];\n"
       "function piece(n) {\n"
       "  var b = lengths[n], k;\n"
       "  for (k = 0; k < n; k++) b[k] = units[at + k];\n"
       "  at += n;\n"
       "  return apply(fromCharCode, void 0, b);\n"
       "}\n"
       "function text(n) {\n"
       "  if (n === 1) return fromCharCode(units[at++]);\n"
       "  if (n <= " + piece + ") return piece(n);\n"
       "  var whole = '';\n"
       "  for (; n > " + piece + "; n -= " + piece + ") whole += piece(" + piece + ");\n"
       "  return whole + piece(n);\n"
       "}\n";
  return s;
}

// row(): the next row of the buffer as an array literal. The values are read in one
// loop into cells (own elements, as above) and the literal only copies them: a call of
// value() per literal element would be inlined dozens of times and make the engine's
// optimizing compiles of row() take hundreds of milliseconds.
// Rows wider than kNarrowRow are made by wide(), so that row() stays as small as the
// usual rows need.
std::string RowFunctionSource() {
  auto literals = [](int from, int to) {
    std::string cases;
    for (int n = from; n <= to; ++n) {
      cases += "    case " + std::to_string(n) + ": return [";
      for (int i = 0; i < n; ++i) cases += (i ? ", cells[" : "cells[") + std::to_string(i) + "]";
      cases += "];\n";
    }
    return cases;
  };
  std::string s = "var cells = [";
  for (int i = 0; i < kMaxRowColumns; ++i) s += i ? ",0" : "0";
  s += "];\nfunction wide(n) {\n  switch (n) {\n" + literals(kNarrowRow + 1, kMaxRowColumns) +
       "  }\n  return null;\n}\n"
       "function row() {\n  var n = slots[p++], j;\n  for (j = 0; j < n; j++) cells[j] = value();\n"
       "  switch (n) {\n    case 0: return [];\n" + literals(1, kNarrowRow) +
       "  }\n  return wide(n);\n}\n";
  return s;
}

// The value a at parameter k into the buffer (its text joined to s).
std::string PutSource() {
  return "  at2 = 2 + 2 * k; t = typeof a;\n"
         "  if (t === 'number') { slots[at2] = 1; slots[at2 + 1] = a; }\n"
         "  else if (t === 'string') { slots[at2] = 2; slots[at2 + 1] = a.length; s += a; }\n"
         "  else if (a === null) slots[at2] = 0;\n"
         "  else if (t === 'boolean') slots[at2] = a ? 4 : 3;\n"
         "  else slots[at2] = 5;\n";
}

// Splits arguments the way the native methods do (a function ends the positional list;
// an array or object first gives the parameters, a function right after it the
// callback) and writes the parameters to the buffer: k of them, their texts joined in s,
// the callback in cb. From an array, its elements up to the statement's parameter count
// (paramCount); from an object, the member named as each parameter (names[k], null for one
// without a name), read as the native method reads them: present (in) and readable, or
// else the parameter keeps its value. k is -1 when the native method must take the call:
// each method then hands it on from one place, and the engine compiles one forwarding
// call per method instead of three. Reading an array or object may run page code (a
// getter, a proxy) that calls a statement method in turn and so reuses the buffer; gen
// tells, and the native method then takes the call.
std::string ParseSource() {
  const std::string max = std::to_string(kMaxParameters);
  return "var n = arguments.length, cb = null, k = 0, s = '', a, t, at2;\n"
         "gen++;\n"
         "if (n > 0 && typeof arguments[0] === 'object' && arguments[0] !== null) {\n"
         "  if (n > 1 && typeof arguments[1] === 'function') cb = arguments[1];\n"
         "  k = fromObject(arguments[0], paramCount, names); s = objectTexts;\n"
         "} else for (; k < n; k++) {\n"
         "  a = arguments[k];\n"
         "  if (typeof a === 'function') { cb = a; break; }\n"
         "  if (k === " + max + ") { k = -1; break; }\n" +
         PutSource() +
         "}\n";
}

// fromObject(o, paramCount, names): the parameters of an array or object into the
// buffer, their texts joined in objectTexts; how many, or -1 for the native method.
std::string FromObjectSource() {
  const std::string max = std::to_string(kMaxParameters);
  return "var objectTexts = '';\n"
         "function fromObject(o, paramCount, names) {\n"
         "  var k = 0, s = '', a, t, at2, m, my = ++gen;\n"
         "  try { m = paramCount > " + max + " ? -1 : isArray(o) ? 1 : 0; } catch (e) { return -1; }\n"
         "  if (m < 0) return -1;\n"
         "  if (m === 1) {\n"
         "    m = o.length; if (m > paramCount) m = paramCount;\n"
         "    for (; k < m; k++) {\n"
         "      try { a = o[k]; } catch (e) { return -1; }\n" +
         PutSource() +
         "    }\n"
         "  } else for (; k < paramCount; k++) {\n"
         "    t = names[k];\n"
         "    try { if (t === null || !(t in o)) { slots[2 + 2 * k] = 6; continue; } a = o[t]; }\n"
         "    catch (e) { slots[2 + 2 * k] = 6; continue; }\n" +
         PutSource() +
         "  }\n"
         "  if (gen !== my) return -1;\n"
         "  objectTexts = s;\n"
         "  return k;\n"
         "}\n";
}

std::string FactorySource() {
  std::string s =
      "(function (apply, fromCharCode, isArray, G, slots, units, nReset, nRun, nGet, nAll) {\n"
      "'use strict';\n"
      "var p = 0, at = 0, gen = 0;\n" +
      FromObjectSource() +
      TextFunctionSource() +
      "function value() {\n"
      "  var tag = slots[p], v = slots[p + 1];\n"
      "  p += 2;\n"
      "  if (tag === 1) return v;\n"
      "  if (tag === 2) return text(v);\n"
      "  return null;\n"
      "}\n" +
      RowFunctionSource() +
      // The page's callbacks get their arguments through two arrays kept for it: apply
      // copies them into the call, so the page never sees these arrays, and a call
      // inside a callback may refill them. What a callback throws goes no further, as
      // with the native methods.
      "var one = [null], two = [null, null];\n"
      "function call1(cb, self, a) {\n"
      "  one[0] = a;\n"
      "  try { apply(cb, self, one); } catch (e) {}\n"
      "  one[0] = null;\n"
      "}\n"
      "function call2(cb, a, b) {\n"
      "  two[0] = a; two[1] = b;\n"
      "  try { apply(cb, G, two); } catch (e) {}\n"
      "  two[0] = null; two[1] = null;\n"
      "}\n" +
      // done: the statement's last step through here finished it (SQLite's DONE), so it
      // holds no lock and a reset can change nothing but what binding and stepping it
      // next will see. A reset without a callback is then only noted (pending) and done
      // by the next call of this statement, in the same native call where possible.
      // Every other method of the statement settles it first.
      // A reset right after this statement's get gave a row inside a transaction, with
      // no native call since (the row slot still holds the handle), is left to the next
      // native call of the context: the handle goes to the deferred slot, which every
      // native call settles first.
      "return function (h, paramCount, names, sReset, sRun, sGet, sAll, sBind, sEach) {\n"
      "var done = false, pending = false;\n"
      "function settle() {\n"
      "  done = false;\n"
      "  if (pending && nReset(h) !== -1) pending = false;\n"
      "}\n"
      "var m = {\n"
      "reset() {\n"
      "  var cb = null;\n"
      "  if (arguments.length > 0) { cb = arguments[0]; if (typeof cb !== 'function') { settle(); return sReset.apply(void 0, arguments); } }\n"
      "  else if (done || pending) { done = false; pending = true; return; }\n"
      "  else if (slots[" + std::to_string(kSlotRowInTransaction) + "] === h) { slots[" + std::to_string(kSlotRowInTransaction) + "] = 0; slots[" + std::to_string(kSlotDeferred) + "] = h; return; }\n"
      "  var r = nReset(h);\n"
      "  if (r === -1) { settle(); return sReset.apply(void 0, arguments); }\n"
      "  done = false; pending = false;\n"
      "  if (cb !== null) call1(cb, G, r === 0 ? null : r);\n"
      "},\n"
      "bind() { settle(); return sBind.apply(void 0, arguments); },\n"
      "each() { settle(); return sEach.apply(void 0, arguments); },\n"
      "run() {\n" +
      ParseSource() +
      "  var r = k < 0 ? -1 : nRun(h, k, s, cb !== null ? 1 : 0, pending ? 1 : 0);\n"
      "  if (r === -1) { settle(); return sRun.apply(void 0, arguments); }\n"
      "  pending = false; done = r === 0;\n"
      "  if (cb === null) return;\n"
      "  var kind = slots[0], o;\n"
      "  if (kind === 1) o = {lastID: slots[1]}; else if (kind === 2) o = {changes: slots[1]}; else o = {};\n"
      "  call1(cb, o, r === 0 ? null : r);\n"
      "},\n"
      "get() {\n" +
      ParseSource() +
      "  var r = k < 0 ? -1 : nGet(h, k, s, cb !== null ? 1 : 0, pending ? 1 : 0);\n"
      "  if (r === -1) { settle(); return sGet.apply(void 0, arguments); }\n"
      "  pending = false; done = r === 1;\n"
      "  if (cb === null) return;\n"
      "  var err = null, res = null;\n"
      "  if (r === 0) { p = 2; at = 0; res = row(); }\n"
      "  else if (typeof r === 'string') err = r;\n"
      "  else if (typeof r === 'object') res = r;\n"
      "  call2(cb, err, res);\n"
      "},\n"
      "all() {\n" +
      ParseSource() +
      "  var r = k < 0 ? -1 : nAll(h, k, s, cb !== null ? 1 : 0, 0, pending ? 1 : 0);\n"
      "  if (r === -1) { settle(); return sAll.apply(void 0, arguments); }\n"
      "  pending = false; done = r === 0;\n"
      "  if (cb === null) return;\n"
      "  var rows = [], count = 0, i, c;\n"
      "  for (;;) {\n"
      "    if (typeof r === 'string') { rows = null; break; }\n"
      "    c = slots[1]; p = 2; at = 0;\n"
      "    for (i = 0; i < c; i++) rows[count++] = row();\n"
      "    if (typeof r === 'object') rows[count++] = r;\n"
      "    else if (r === 0) break;\n"
      "    r = nAll(h, 0, '', 1, 1, 0);\n"
      "  }\n"
      "  done = r === 0;\n"
      "  call2(cb, typeof r === 'string' ? r : null, rows);\n"
      "}\n"
      "};\n"
      "return [m.reset, m.run, m.get, m.all, m.bind, m.each];\n"
      "};\n"
      "})";
  return s;
}

JSValueRef Number(JSContextRef ctx, double d) { return jsc::immediate::MakeNumber(ctx, d, true); }

bool ReadNumber(JSContextRef ctx, JSValueRef v, double& out) {
  if (jsc::immediate::TypeOf(ctx, v, true) != kJSTypeNumber) return false;
  out = jsc::immediate::NumberOf(ctx, v, true);
  return true;
}

std::string Message(const StatementRecord& s) {
  DatabaseRecord* db = s.Database();
  return db && db->IsOpen() ? db->ErrorMessage() : std::string("not an error");
}

// The live statement of argument 0 that the fast path may use: not finalized, its
// database not lent to a dump.
StatementRecord* Usable(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t expected) {
  double handle = 0;
  if (argc != expected || !ReadNumber(ctx, argv[0], handle)) return nullptr;
  StatementRecord* s = FindStatement(static_cast<int64_t>(handle));
  if (!s || s->Finalized()) return nullptr;
  DatabaseRecord* db = s->Database();
  if (db && db->InExclusiveUse()) return nullptr;
  return s;
}

// The parameters the JavaScript wrote: count (argument 1) and their joined texts
// (argument 2), checked against each other before anything is bound.
struct SlotParameters {
  int count = 0;
  jsc::JsString texts;
  const JSChar* chars = nullptr;
};

bool ReadParameters(JSContextRef ctx, const JSValueRef argv[], SlotParameters& out) {
  double count = 0;
  if (!ReadNumber(ctx, argv[1], count) || count < 0 || count > kMaxParameters || count != static_cast<int>(count))
    return false;
  out.count = static_cast<int>(count);
  size_t text_length = 0;
  for (int k = 0; k < out.count; ++k) {
    double tag = g_slots[2 + 2 * k];
    if (!(tag >= kTagNull && tag <= kTagSkip) || tag != static_cast<int>(tag)) return false;
    if (static_cast<int>(tag) == kTagText) {
      double length = g_slots[3 + 2 * k];
      if (!(length >= 0 && length <= 2147483647.0) || length != static_cast<double>(static_cast<size_t>(length)))
        return false;
      text_length += static_cast<size_t>(length);
    }
  }
  if (text_length == 0) return true;
  if (jsc::immediate::TypeOf(ctx, argv[2], true) != kJSTypeString) return false;
  out.texts = jsc::JsString::Adopt(JSValueToStringCopy(ctx, argv[2], nullptr));
  if (JSStringGetLength(out.texts.get()) != text_length) return false;
  out.chars = JSStringGetCharactersPtr(out.texts.get());
  return true;
}

// The binding step with the parameters of the buffer: as BindParameters with a
// positional list; nothing is bound when there are none.
std::optional<std::string> BindSlots(StatementRecord& s, const SlotParameters& params) {
  if (params.count == 0) return std::nullopt;
  sqlite3_stmt* stmt = s.Stmt();
  int count = stmt ? sqlite3_bind_parameter_count(stmt) : 0;
  size_t offset = 0;
  for (int i = 1; i <= count && i <= params.count; ++i) {
    double tag = g_slots[2 * i];
    double value = g_slots[2 * i + 1];
    int rc;
    switch (static_cast<int>(tag)) {
      case kTagNull: rc = sqlite3_bind_null(stmt, i); break;
      case kTagNumber: rc = BindNumber(stmt, i, value); break;
      case kTagFalse: rc = sqlite3_bind_int(stmt, i, 0); break;
      case kTagTrue: rc = sqlite3_bind_int(stmt, i, 1); break;
      case kTagSkip: continue;
      case kTagText: {
        auto length = static_cast<size_t>(value);
        rc = BindText(stmt, i, params.chars + offset, length, params.texts, s.BoundTextsOf());
        offset += length;
        break;
      }
      default: return DataTypeErrorText(i);
    }
    if (rc != SQLITE_OK) return std::string(sqlite3_errmsg(sqlite3_db_handle(stmt)));
  }
  return std::nullopt;
}

enum class Decoded { kOk, kNotUtf8, kNoRoom };

// Strict UTF-8 as UTF-16 into out, length the number of units; kNotUtf8 for bytes that
// are not strict UTF-8, kNoRoom when the units do not fit.
Decoded DecodeInto(const unsigned char* s, size_t n, std::span<JSChar> out, size_t& length) {
  size_t w = 0;
  const size_t room = out.size();
  std::string_view text(reinterpret_cast<const char*>(s), n);
  for (size_t i = 0; i < n;) {
    if (s[i] < 0x80) {
      if (w == room) return Decoded::kNoRoom;
      out[w++] = s[i++];
      continue;
    }
    const Utf8Step step = DecodeUtf8(text, i);
    if (!step.code_point) return Decoded::kNotUtf8;
    i += step.length;
    uint32_t cp = *step.code_point;
    if (cp >= 0x10000) {
      if (room - w < 2) return Decoded::kNoRoom;
      cp -= 0x10000;
      out[w++] = static_cast<JSChar>(0xD800 + (cp >> 10));
      out[w++] = static_cast<JSChar>(0xDC00 + (cp & 0x3FF));
    } else {
      if (w == room) return Decoded::kNoRoom;
      out[w++] = static_cast<JSChar>(cp);
    }
  }
  length = w;
  return Decoded::kOk;
}

enum class Written { kOk, kFull, kTooBig };

// Writes the current row at slot p and unit u, advancing both; nothing is advanced when
// it does not fit (kFull) or is for the API (kTooBig).
Written WriteRow(sqlite3_stmt* stmt, size_t& p, size_t& u) {
  int n = sqlite3_column_count(stmt);
  if (n > kMaxRowColumns) return Written::kTooBig;
  size_t q = p, w = u;
  if (q + 1 + 2 * static_cast<size_t>(n) > kDataSlots) return Written::kFull;
  g_slots[q++] = n;
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        g_slots[q++] = kTagNumber;
        g_slots[q++] = static_cast<double>(sqlite3_column_int64(stmt, i));
        break;
      case SQLITE_FLOAT:
        g_slots[q++] = kTagNumber;
        g_slots[q++] = sqlite3_column_double(stmt, i);
        break;
      case SQLITE_TEXT: {
        // Decoded straight into the buffer. A text that does not fit is the next call's
        // (the native method's when it does not fit an empty buffer either).
        const unsigned char* bytes = sqlite3_column_text(stmt, i);
        auto count = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        std::span<JSChar> room(g_units + w, kUnitCount - w);
        size_t length = 0;
        const Decoded decoded = DecodeInto(bytes, count, room, length);
        if (decoded == Decoded::kNoRoom) return Written::kFull;
        if (decoded == Decoded::kNotUtf8) {
          // Not strict UTF-8: SQLite's own conversion, as RowToArray does.
          const void* text16 = sqlite3_column_text16(stmt, i);
          length = static_cast<size_t>(sqlite3_column_bytes16(stmt, i)) / sizeof(JSChar);
          if (length > room.size()) return Written::kFull;
          if (length) std::memcpy(room.data(), text16, length * sizeof(JSChar));
        }
        w += length;
        g_slots[q++] = kTagText;
        g_slots[q++] = static_cast<double>(length);
        break;
      }
      case SQLITE_BLOB: {
        static constexpr JSChar kBlob[] = {'{', 'B', 'L', 'O', 'B', '}'};
        if (w + 6 > kUnitCount) return Written::kFull;
        std::memcpy(g_units + w, kBlob, sizeof kBlob);
        w += 6;
        g_slots[q++] = kTagText;
        g_slots[q++] = 6;
        break;
      }
      default:
        g_slots[q++] = kTagNull;
        g_slots[q++] = 0;
        break;
    }
  }
  p = q;
  u = w;
  return Written::kOk;
}

// On entry to every native call of a context: the reset its fast path deferred, and no
// reset that follows may defer on an earlier get.
void Settle(double* slots) {
  if (const double deferred = slots[kSlotDeferred]; deferred != 0) {
    slots[kSlotDeferred] = 0;
    StatementRecord* s = FindStatement(static_cast<int64_t>(deferred));
    if (s && !s->Finalized() && s->Stmt()) sqlite3_reset(s->Stmt());
  }
  slots[kSlotRowInTransaction] = 0;
}

void UseBuffers(JSObjectRef function) {
  const auto* buffers = static_cast<const Buffers*>(JSObjectGetPrivate(function));
  g_slots = buffers->slots;
  g_units = buffers->units;
  Settle(g_slots);
}

// A get gave a row: a reset right after it may wait while the connection is inside a
// transaction.
void NoteRow(const StatementRecord& s) {
  const DatabaseRecord* db = s.Database();
  if (db && db->IsOpen() && sqlite3_get_autocommit(db->Db()) == 0)
    g_slots[kSlotRowInTransaction] = static_cast<double>(s.Handle());
}

JSValueRef ErrorText(JSContextRef ctx, const std::string& text) { return jsc::MakeStringUtf8(ctx, text); }

// nReset(handle)
JSValueRef FastReset(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
  UseBuffers(function);
  StatementRecord* s = Usable(ctx, argc, argv, 1);
  if (!s) return Number(ctx, kSlow);
  if (sqlite3_reset(s->Stmt()) != SQLITE_OK) return ErrorText(ctx, Message(*s));
  return Number(ctx, 0);
}

// A reset the JavaScript deferred (argument at of a call): done once the call is known
// to go ahead, before anything is bound. The statement had finished, so it succeeds.
void SettleReset(JSContextRef ctx, const JSValueRef argv[], size_t at, StatementRecord& s) {
  double reset = 0;
  if (ReadNumber(ctx, argv[at], reset) && reset != 0) sqlite3_reset(s.Stmt());
}

// The statement of a run, get or first all call the fast path takes (expected
// arguments, the last one a deferred reset): reset when asked, then bound to the
// buffer's parameters, err holding the binding's error. Null when the native method
// must take the call.
StatementRecord* BoundStatement(JSContextRef ctx, size_t argc, const JSValueRef argv[], size_t expected,
                                std::optional<std::string>& err) {
  StatementRecord* s = Usable(ctx, argc, argv, expected);
  SlotParameters params;
  if (!s || !ReadParameters(ctx, argv, params)) return nullptr;
  SettleReset(ctx, argv, expected - 1, *s);
  err = BindSlots(*s, params);
  return s;
}

// nRun(handle, count, texts, want, reset): 0 or the error text; with want, the
// receiver's kind and value in slots 0 and 1.
JSValueRef FastRun(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
  UseBuffers(function);
  std::optional<std::string> err;
  StatementRecord* s = BoundStatement(ctx, argc, argv, 5, err);
  if (!s) return Number(ctx, kSlow);
  if (!err && StepStatement(s->Stmt()) != SQLITE_DONE) err = Message(*s);
  double want = 0;
  ReadNumber(ctx, argv[3], want);
  if (want != 0) {
    g_slots[0] = kKindNone;
    DatabaseRecord* db = s->Database();
    if (db && db->IsOpen() && s->Kind() == kKindInsert) {
      g_slots[0] = kKindInsert;
      g_slots[1] = static_cast<double>(sqlite3_last_insert_rowid(db->Db()));
    } else if (db && db->IsOpen() && s->Kind() == kKindChange) {
      g_slots[0] = kKindChange;
      g_slots[1] = sqlite3_changes(db->Db());
    }
  }
  return err ? ErrorText(ctx, *err) : Number(ctx, 0);
}

// nGet(handle, count, texts, want, reset): 0 with the row in the buffer, 1 for no row, an
// array for a row the buffer does not take, or the error text.
JSValueRef FastGet(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
  UseBuffers(function);
  std::optional<std::string> err;
  StatementRecord* s = BoundStatement(ctx, argc, argv, 5, err);
  if (!s) return Number(ctx, kSlow);
  if (err) return ErrorText(ctx, *err);
  int rc = StepStatement(s->Stmt());
  if (rc == SQLITE_DONE) return Number(ctx, kNoRowOrMore);
  if (rc != SQLITE_ROW) return ErrorText(ctx, Message(*s));
  NoteRow(*s);
  double want = 0;
  ReadNumber(ctx, argv[3], want);
  if (want == 0) return Number(ctx, kRowOrDone);
  size_t p = 2, u = 0;
  if (WriteRow(s->Stmt(), p, u) != Written::kOk) return RowToArray(ctx, s->Stmt());
  g_slots[1] = 1;
  return Number(ctx, kRowOrDone);
}

// nAll(handle, count, texts, want, more, reset): rows into the buffer (their number in slot
// 1), then 0 when the statement is done, 1 when the buffer is full (call again with
// more = 1), an array for a row the buffer does not take (after those in the buffer;
// call again), or the error text. Without want it steps to the end and builds nothing.
JSValueRef FastAll(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                    JSValueRef*) {
  UseBuffers(function);
  double more = 0;
  if (argc != 6 || !ReadNumber(ctx, argv[4], more)) return Number(ctx, kSlow);
  StatementRecord* s;
  if (more != 0) {
    s = Usable(ctx, argc, argv, 6);
    if (!s) return ErrorText(ctx, kStatementFinalized);  // no page code runs between the calls
  } else {
    std::optional<std::string> err;
    s = BoundStatement(ctx, argc, argv, 6, err);
    if (!s) return Number(ctx, kSlow);
    s->row_pending = false;
    if (err) return ErrorText(ctx, *err);
  }
  double want = 0;
  ReadNumber(ctx, argv[3], want);
  sqlite3_stmt* stmt = s->Stmt();
  int rc;
  if (want == 0) {
    while ((rc = StepStatement(stmt)) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE ? Number(ctx, kRowOrDone) : ErrorText(ctx, Message(*s));
  }
  size_t p = 2, u = 0;
  double rows = 0;
  g_slots[1] = 0;
  if (s->row_pending) {
    // The row that did not fit last time; the buffer is empty now.
    s->row_pending = false;
    if (WriteRow(stmt, p, u) != Written::kOk) return RowToArray(ctx, stmt);
    ++rows;
  }
  while ((rc = StepStatement(stmt)) == SQLITE_ROW) {
    Written written = WriteRow(stmt, p, u);
    if (written == Written::kOk) {
      ++rows;
      continue;
    }
    g_slots[1] = rows;
    if (written == Written::kTooBig) return RowToArray(ctx, stmt);
    s->row_pending = true;
    return Number(ctx, kNoRowOrMore);
  }
  g_slots[1] = rows;
  return rc == SQLITE_DONE ? Number(ctx, kRowOrDone) : ErrorText(ctx, Message(*s));
}

void FreeBuffers(JSObjectRef function) {
  std::unique_ptr<Buffers> owned(static_cast<Buffers*>(JSObjectGetPrivate(function)));
  JSObjectSetPrivate(function, nullptr);
}

// The class of one native function of the fast path, made once (and, like the engine's
// own classes, never released).
template <JSObjectCallAsFunctionCallback Call>
JSClassRef NativeClass() {
  static JSClassRef cls = [] {
    JSClassDefinition def = kJSClassDefinitionEmpty;
    def.className = "Function";
    def.callAsFunction = Call;
    def.finalize = FreeBuffers;
    return JSClassCreate(&def);
  }();
  return cls;
}

// A native function of the fast path, with the context's buffer as its private data.
template <JSObjectCallAsFunctionCallback Call>
JSObjectRef Native(JSContextRef ctx, const Buffers& buffers) {
  return JSObjectMake(ctx, NativeClass<Call>(), std::make_unique<Buffers>(buffers).release());
}

JSObjectRef TypedArray(JSContextRef ctx, JSTypedArrayType type, size_t length, void*& bytes) {
  JSValueRef exception = nullptr;
  JSObjectRef array = JSObjectMakeTypedArray(ctx, type, length, &exception);
  if (exception || !array) return nullptr;
  bytes = JSObjectGetTypedArrayBytesPtr(ctx, array, &exception);
  return exception || !bytes ? nullptr : array;
}

// The context's function that makes a statement's four methods, compiled on first use.
JSObjectRef Factory(JSContextRef ctx) {
  if (JSObjectRef made = jsc::ContextHelper(ctx, kHelperKey)) return made;
  const jsc::Builtins* builtins = jsc::BuiltinsOf(ctx);
  if (!builtins || !jsc::immediate::Enabled(ctx)) return nullptr;
  static const std::string kSource = FactorySource();
  jsc::JsString source = jsc::JsString::FromUtf8(kSource);
  JSValueRef exception = nullptr;
  JSValueRef outer = JSEvaluateScript(ctx, source.get(), nullptr, nullptr, 1, &exception);
  if (exception || !outer || !JSValueIsObject(ctx, outer)) return nullptr;
  void* slot_bytes = nullptr;
  void* unit_bytes = nullptr;
  JSObjectRef slots = TypedArray(ctx, kJSTypedArrayTypeFloat64Array, kSlotCount, slot_bytes);
  JSObjectRef units = TypedArray(ctx, kJSTypedArrayTypeUint16Array, kUnitCount, unit_bytes);
  if (!slots || !units) return nullptr;
  const Buffers buffers{static_cast<double*>(slot_bytes), static_cast<JSChar*>(unit_bytes)};
  const JSValueRef args[] = {builtins->apply,
                             builtins->from_char_code,
                             builtins->is_array,
                             builtins->global_this,
                             slots,
                             units,
                             Native<FastReset>(ctx, buffers),
                             Native<FastRun>(ctx, buffers),
                             Native<FastGet>(ctx, buffers),
                             Native<FastAll>(ctx, buffers)};
  JSValueRef made = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, outer, nullptr), nullptr, std::size(args), args,
                                           &exception);
  if (exception || !made || !JSValueIsObject(ctx, made)) return nullptr;
  JSObjectRef factory = JSValueToObject(ctx, made, nullptr);
  jsc::SetContextHelper(ctx, kHelperKey, factory);
  jsc::SetContextHelper(ctx, kSlotsKey, slots);
  return factory;
}

}  // namespace

void SettleDeferredReset(JSContextRef ctx) {
  JSObjectRef slots = jsc::ContextHelper(ctx, kSlotsKey);
  if (!slots) return;  // no fast path in this context
  if (void* bytes = JSObjectGetTypedArrayBytesPtr(ctx, slots, nullptr)) Settle(static_cast<double*>(bytes));
}

void UseStatementFastPath(JSContextRef ctx, int64_t handle, StatementMethods& methods) {
  JSObjectRef factory = Factory(ctx);
  StatementRecord* statement = FindStatement(handle);
  if (!factory || !statement) return;
  // The statement's parameters, for the array and object forms: how many, and each one's
  // name (null for a "?").
  sqlite3_stmt* stmt = statement->Stmt();
  const int count = stmt ? sqlite3_bind_parameter_count(stmt) : 0;
  // The names live on the heap until the array holds them, where the collector does not
  // look: protected meanwhile.
  std::vector<JSValueRef> names(static_cast<size_t>(count));
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    JSValueRef v = name ? jsc::MakeStringUtf8(ctx, name) : JSValueMakeNull(ctx);
    JSValueProtect(ctx, v);
    names[static_cast<size_t>(i - 1)] = v;
  }
  JSObjectRef name_list = JSObjectMakeArray(ctx, names.size(), names.data(), nullptr);
  for (JSValueRef v : names) JSValueUnprotect(ctx, v);
  const JSValueRef args[] = {JSValueMakeNumber(ctx, static_cast<double>(handle)),
                             JSValueMakeNumber(ctx, count),
                             name_list,
                             methods.reset,
                             methods.run,
                             methods.get,
                             methods.all,
                             methods.bind,
                             methods.each};
  JSValueRef exception = nullptr;
  JSValueRef made = JSObjectCallAsFunction(ctx, factory, nullptr, std::size(args), args, &exception);
  if (exception || !made || !JSValueIsObject(ctx, made)) return;
  JSObjectRef list = JSValueToObject(ctx, made, nullptr);
  JSObjectRef fns[6];
  for (unsigned i = 0; i < std::size(fns); ++i) {
    JSValueRef v = JSObjectGetPropertyAtIndex(ctx, list, i, nullptr);
    if (!v || !JSValueIsObject(ctx, v)) return;
    fns[i] = JSValueToObject(ctx, v, nullptr);
  }
  // The fast path hands a call it does not take to the native method as
  // `native.apply(void 0, arguments)`: the engine recognises its own apply there and passes
  // the arguments on without making an arguments object, which the other forms would do on
  // every call, taken or not (an insert loop of numbers then allocates nothing; before, it
  // made the collector run every 40,000 rows). The apply found must be the original one
  // even when the page has replaced Function.prototype.apply, so each native carries it as
  // an own property. Only natives the fast path replaces get it: the page never sees them.
  const jsc::Builtins* builtins = jsc::BuiltinsOf(ctx);
  for (JSObjectRef native : {methods.reset, methods.run, methods.get, methods.all, methods.bind, methods.each})
    jsc::SetProperty(ctx, native, "apply", builtins->function_apply, jsc::kReadOnlyHidden);
  methods = StatementMethods{fns[0], fns[1], fns[2], fns[3], fns[4], fns[5]};
}

}  // namespace velmora::render
