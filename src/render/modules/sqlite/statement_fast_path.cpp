#include "render/modules/sqlite/statement_fast_path.h"

#include <sqlite3.h>

#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "render/jsc/js_builtins.h"
#include "render/jsc/js_immediate.h"
#include "render/jsc/js_native.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/sqlite_binding.h"
#include "render/modules/sqlite/sqlite_records.h"
#include "render/modules/sqlite/statement_fast_path_script.h"
#include "render/modules/sqlite/statement_object.h"

namespace velmora::render {
namespace {

// The shared buffer. Parameters: slot kSlotParameters+2k holds the tag of parameter k,
// the slot after it its number (a text's length in code units; the texts follow each
// other in one string). Rows: kSlotRowCount holds the number of rows written, then from
// kSlotRows each row is its column count and a (tag, number) pair per column, the texts'
// code units following each other in units. run's receiver (kind, value) is in slots 0
// and 1.
constexpr size_t kSlotCount = 8192;
constexpr size_t kSlotReceiverKind = 0;
constexpr size_t kSlotReceiverValue = 1;
constexpr size_t kSlotRowCount = 1;
constexpr size_t kSlotRows = 2;
constexpr size_t kSlotParameters = 2;
// The last two slots are the deferred reset's: the handle of the statement whose last
// get gave a row inside a transaction, if that was the context's last native call (nGet
// writes it, every native call clears it first), and the handle of the statement whose
// reset waits (0 for none). Rows and parameters stay below them.
constexpr size_t kSlotRowInTransaction = kSlotCount - 1;
constexpr size_t kSlotDeferred = kSlotCount - 2;
constexpr size_t kDataSlots = kSlotCount - 2;
constexpr size_t kUnitCount = 32768;
constexpr int kMaxParameters = 64;  // more go to the native method
constexpr int kMaxRowColumns = 32;  // wider rows are built by the API (RowToArray)

// Tags of the buffer. kTagSkip: a named parameter the object has no member for, which
// keeps its value.
constexpr int kTagNull = 0, kTagNumber = 1, kTagText = 2, kTagFalse = 3, kTagTrue = 4, kTagOther = 5,
              kTagSkip = 6;

// What a native call gives back besides rows in the buffer and error texts.
constexpr double kSlow = -1;  // nothing was done: the native method must handle the call
constexpr double kRowOrDone = 0;
constexpr double kNoRowOrMore = 1;

// The constants above as the script reads them, by name: the one place both sides take
// the buffer's layout from.
struct LayoutEntry {
  const char* name;
  double value;
};
constexpr LayoutEntry kLayout[] = {
    {"TAG_NULL", kTagNull},
    {"TAG_NUMBER", kTagNumber},
    {"TAG_TEXT", kTagText},
    {"TAG_FALSE", kTagFalse},
    {"TAG_TRUE", kTagTrue},
    {"TAG_OTHER", kTagOther},
    {"TAG_SKIP", kTagSkip},
    {"SLOT_PARAMETERS", kSlotParameters},
    {"SLOT_ROWS", kSlotRows},
    {"SLOT_ROW_COUNT", kSlotRowCount},
    {"SLOT_RECEIVER_KIND", kSlotReceiverKind},
    {"SLOT_RECEIVER_VALUE", kSlotReceiverValue},
    {"SLOT_ROW_IN_TRANSACTION", kSlotRowInTransaction},
    {"SLOT_DEFERRED", kSlotDeferred},
    {"KIND_INSERT", kKindInsert},
    {"KIND_CHANGE", kKindChange},
    {"SLOW", kSlow},
    {"ROW_OR_DONE", kRowOrDone},
    {"NO_ROW_OR_MORE", kNoRowOrMore},
    {"MAX_PARAMETERS", kMaxParameters},
    {"MAX_ROW_COLUMNS", kMaxRowColumns},
};

// A context's buffer: the memory of two typed arrays the engine made (a web process
// refuses typed arrays over memory of its own), pinned when their pointers were taken,
// and kept alive by the fast path's closure as long as the native functions are. Only
// the page's script thread uses it, and only between a native call and the JavaScript
// that reads it back, with no page code in between.
struct Buffers {
  double* slots;
  JSChar* units;
};

constexpr std::string_view kHelperKey = "sqlite.statement";
constexpr std::string_view kSlotsKey = "sqlite.statement.slots";
constexpr const char* kScriptUrl = "velmora:statement_fast_path.js";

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

bool ReadParameters(JSContextRef ctx, const Buffers& b, const JSValueRef argv[], SlotParameters& out) {
  double count = 0;
  if (!ReadNumber(ctx, argv[1], count) || count < 0 || count > kMaxParameters ||
      count != static_cast<int>(count))
    return false;
  out.count = static_cast<int>(count);
  size_t text_length = 0;
  for (int k = 0; k < out.count; ++k) {
    double tag = b.slots[kSlotParameters + 2 * k];
    if (!(tag >= kTagNull && tag <= kTagSkip) || tag != static_cast<int>(tag)) return false;
    if (static_cast<int>(tag) == kTagText) {
      double length = b.slots[kSlotParameters + 2 * k + 1];
      if (!(length >= 0 && length <= 2147483647.0) ||
          length != static_cast<double>(static_cast<size_t>(length)))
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
std::optional<std::string> BindSlots(const Buffers& b, StatementRecord& s, const SlotParameters& params) {
  if (params.count == 0) return std::nullopt;
  sqlite3_stmt* stmt = s.Stmt();
  int count = stmt ? sqlite3_bind_parameter_count(stmt) : 0;
  size_t offset = 0;
  for (int i = 1; i <= count && i <= params.count; ++i) {
    double tag = b.slots[kSlotParameters + 2 * (i - 1)];
    double value = b.slots[kSlotParameters + 2 * (i - 1) + 1];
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
Written WriteRow(const Buffers& b, sqlite3_stmt* stmt, size_t& p, size_t& u) {
  int n = sqlite3_column_count(stmt);
  if (n > kMaxRowColumns) return Written::kTooBig;
  size_t q = p, w = u;
  if (q + 1 + 2 * static_cast<size_t>(n) > kDataSlots) return Written::kFull;
  b.slots[q++] = n;
  for (int i = 0; i < n; ++i) {
    switch (sqlite3_column_type(stmt, i)) {
      case SQLITE_INTEGER:
        b.slots[q++] = kTagNumber;
        b.slots[q++] = static_cast<double>(sqlite3_column_int64(stmt, i));
        break;
      case SQLITE_FLOAT:
        b.slots[q++] = kTagNumber;
        b.slots[q++] = sqlite3_column_double(stmt, i);
        break;
      case SQLITE_TEXT: {
        // Decoded straight into the buffer. A text that does not fit is the next call's
        // (the native method's when it does not fit an empty buffer either).
        const unsigned char* bytes = sqlite3_column_text(stmt, i);
        auto count = static_cast<size_t>(sqlite3_column_bytes(stmt, i));
        std::span<JSChar> room(b.units + w, kUnitCount - w);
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
        b.slots[q++] = kTagText;
        b.slots[q++] = static_cast<double>(length);
        break;
      }
      case SQLITE_BLOB: {
        static constexpr JSChar kBlob[] = {'{', 'B', 'L', 'O', 'B', '}'};
        if (w + 6 > kUnitCount) return Written::kFull;
        std::memcpy(b.units + w, kBlob, sizeof kBlob);
        w += 6;
        b.slots[q++] = kTagText;
        b.slots[q++] = 6;
        break;
      }
      default:
        b.slots[q++] = kTagNull;
        b.slots[q++] = 0;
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

// The buffer of the context whose native function is entered (its private data), with
// the deferred reset settled.
const Buffers& UseBuffers(JSObjectRef function) {
  const auto& b = *static_cast<const Buffers*>(JSObjectGetPrivate(function));
  Settle(b.slots);
  return b;
}

// A get gave a row: a reset right after it may wait while the connection is inside a
// transaction.
void NoteRow(const Buffers& b, const StatementRecord& s) {
  const DatabaseRecord* db = s.Database();
  if (db && db->IsOpen() && sqlite3_get_autocommit(db->Db()) == 0)
    b.slots[kSlotRowInTransaction] = static_cast<double>(s.Handle());
}

JSValueRef ErrorText(JSContextRef ctx, const std::string& text) { return jsc::MakeStringUtf8(ctx, text); }

// nReset(handle)
JSValueRef FastReset(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                     const JSValueRef argv[], JSValueRef*) {
  UseBuffers(function);
  StatementRecord* s = Usable(ctx, argc, argv, 1);
  if (!s) return Number(ctx, kSlow);
  if (sqlite3_reset(s->Stmt()) != SQLITE_OK) return ErrorText(ctx, Message(*s));
  return Number(ctx, kRowOrDone);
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
StatementRecord* BoundStatement(JSContextRef ctx, const Buffers& b, size_t argc, const JSValueRef argv[],
                                size_t expected, std::optional<std::string>& err) {
  StatementRecord* s = Usable(ctx, argc, argv, expected);
  SlotParameters params;
  if (!s || !ReadParameters(ctx, b, argv, params)) return nullptr;
  SettleReset(ctx, argv, expected - 1, *s);
  err = BindSlots(b, *s, params);
  return s;
}

// nRun(handle, count, texts, want, reset): 0 or the error text; with want, the
// receiver's kind and value in slots 0 and 1.
JSValueRef FastRun(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
  const Buffers& b = UseBuffers(function);
  std::optional<std::string> err;
  StatementRecord* s = BoundStatement(ctx, b, argc, argv, 5, err);
  if (!s) return Number(ctx, kSlow);
  if (!err && StepStatement(s->Stmt()) != SQLITE_DONE) err = Message(*s);
  double want = 0;
  ReadNumber(ctx, argv[3], want);
  if (want != 0) {
    b.slots[kSlotReceiverKind] = kKindNone;
    DatabaseRecord* db = s->Database();
    if (db && db->IsOpen() && s->Kind() == kKindInsert) {
      b.slots[kSlotReceiverKind] = kKindInsert;
      b.slots[kSlotReceiverValue] = static_cast<double>(sqlite3_last_insert_rowid(db->Db()));
    } else if (db && db->IsOpen() && s->Kind() == kKindChange) {
      b.slots[kSlotReceiverKind] = kKindChange;
      b.slots[kSlotReceiverValue] = sqlite3_changes(db->Db());
    }
  }
  return err ? ErrorText(ctx, *err) : Number(ctx, kRowOrDone);
}

// nGet(handle, count, texts, want, reset): 0 with the row in the buffer, 1 for no row, an
// array for a row the buffer does not take, or the error text.
JSValueRef FastGet(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
  const Buffers& b = UseBuffers(function);
  std::optional<std::string> err;
  StatementRecord* s = BoundStatement(ctx, b, argc, argv, 5, err);
  if (!s) return Number(ctx, kSlow);
  if (err) return ErrorText(ctx, *err);
  int rc = StepStatement(s->Stmt());
  if (rc == SQLITE_DONE) return Number(ctx, kNoRowOrMore);
  if (rc != SQLITE_ROW) return ErrorText(ctx, Message(*s));
  NoteRow(b, *s);
  double want = 0;
  ReadNumber(ctx, argv[3], want);
  if (want == 0) return Number(ctx, kRowOrDone);
  size_t p = kSlotRows, u = 0;
  if (WriteRow(b, s->Stmt(), p, u) != Written::kOk) return RowToArray(ctx, s->Stmt());
  b.slots[kSlotRowCount] = 1;
  return Number(ctx, kRowOrDone);
}

// nAll(handle, count, texts, want, more, reset): rows into the buffer (their number in slot
// 1), then 0 when the statement is done, 1 when the buffer is full (call again with
// more = 1), an array for a row the buffer does not take (after those in the buffer;
// call again), or the error text. Without want it steps to the end and builds nothing.
JSValueRef FastAll(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc, const JSValueRef argv[],
                   JSValueRef*) {
  const Buffers& b = UseBuffers(function);
  double more = 0;
  if (argc != 6 || !ReadNumber(ctx, argv[4], more)) return Number(ctx, kSlow);
  StatementRecord* s;
  if (more != 0) {
    s = Usable(ctx, argc, argv, 6);
    if (!s) return ErrorText(ctx, kStatementFinalized);  // no page code runs between the calls
  } else {
    std::optional<std::string> err;
    s = BoundStatement(ctx, b, argc, argv, 6, err);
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
  size_t p = kSlotRows, u = 0;
  double rows = 0;
  b.slots[kSlotRowCount] = 0;
  if (s->row_pending) {
    // The row that did not fit last time; the buffer is empty now.
    s->row_pending = false;
    if (WriteRow(b, stmt, p, u) != Written::kOk) return RowToArray(ctx, stmt);
    ++rows;
  }
  while ((rc = StepStatement(stmt)) == SQLITE_ROW) {
    Written written = WriteRow(b, stmt, p, u);
    if (written == Written::kOk) {
      ++rows;
      continue;
    }
    b.slots[kSlotRowCount] = rows;
    if (written == Written::kTooBig) return RowToArray(ctx, stmt);
    s->row_pending = true;
    return Number(ctx, kNoRowOrMore);
  }
  b.slots[kSlotRowCount] = rows;
  return rc == SQLITE_DONE ? Number(ctx, kRowOrDone) : ErrorText(ctx, Message(*s));
}

// The class of one native function of the fast path, made once.
template <JSObjectCallAsFunctionCallback Call>
JSClassRef NativeClass() {
  static JSClassRef cls = jsc::MakeFunctionClass(jsc::Finalize<Buffers>, Call);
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

// kLayout as an object of read-only members, with no prototype.
JSObjectRef LayoutObject(JSContextRef ctx) {
  JSObjectRef layout = JSObjectMake(ctx, nullptr, nullptr);
  JSObjectSetPrototype(ctx, layout, JSValueMakeNull(ctx));
  for (const LayoutEntry& entry : kLayout)
    jsc::SetProperty(ctx, layout, entry.name, JSValueMakeNumber(ctx, entry.value),
                     kJSPropertyAttributeReadOnly | kJSPropertyAttributeDontDelete);
  return layout;
}

// The context's function that makes a statement's methods: the script evaluated and
// called once, on first use.
JSObjectRef Factory(JSContextRef ctx) {
  if (JSObjectRef made = jsc::ContextHelper(ctx, kHelperKey)) return made;
  const jsc::Builtins* builtins = jsc::BuiltinsOf(ctx);
  if (!builtins || !jsc::immediate::Enabled(ctx)) return nullptr;
  jsc::JsString source = jsc::JsString::FromUtf8(kStatementFastPathScript);
  jsc::JsString url = jsc::JsString::FromUtf8(kScriptUrl);
  JSValueRef exception = nullptr;
  JSValueRef outer = JSEvaluateScript(ctx, source.get(), nullptr, url.get(), 1, &exception);
  if (exception || !outer || !JSValueIsObject(ctx, outer)) return nullptr;
  void* slot_bytes = nullptr;
  void* unit_bytes = nullptr;
  JSObjectRef slots = TypedArray(ctx, kJSTypedArrayTypeFloat64Array, kSlotCount, slot_bytes);
  JSObjectRef units = TypedArray(ctx, kJSTypedArrayTypeUint16Array, kUnitCount, unit_bytes);
  if (!slots || !units) return nullptr;
  const Buffers buffers{static_cast<double*>(slot_bytes), static_cast<JSChar*>(unit_bytes)};
  const JSValueRef args[] = {LayoutObject(ctx),
                             builtins->apply,
                             builtins->from_char_code,
                             builtins->is_array,
                             builtins->global_this,
                             slots,
                             units,
                             Native<FastReset>(ctx, buffers),
                             Native<FastRun>(ctx, buffers),
                             Native<FastGet>(ctx, buffers),
                             Native<FastAll>(ctx, buffers)};
  JSValueRef made = JSObjectCallAsFunction(ctx, JSValueToObject(ctx, outer, nullptr), nullptr,
                                           std::size(args), args, &exception);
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
  for (JSObjectRef native :
       {methods.reset, methods.run, methods.get, methods.all, methods.bind, methods.each})
    jsc::SetProperty(ctx, native, "apply", builtins->function_apply, jsc::kReadOnlyHidden);
  methods = StatementMethods{fns[0], fns[1], fns[2], fns[3], fns[4], fns[5]};
}

}  // namespace velmora::render
