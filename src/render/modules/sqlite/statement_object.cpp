#include "render/modules/sqlite/statement_object.h"

#include <optional>
#include <string>

#include "render/jsc/js_immediate.h"
#include "render/jsc/js_native.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/handle_methods.h"
#include "render/modules/sqlite/sqlite_binding.h"
#include "render/modules/sqlite/statement_fast_path.h"

namespace velmora::render {
namespace {

JSValueRef Null(JSContextRef ctx) { return jsc::immediate::MakeNull(ctx, jsc::immediate::Enabled(ctx)); }

JSValueRef ErrValue(JSContextRef ctx, const std::optional<std::string>& err) {
  return err ? jsc::MakeStringUtf8(ctx, *err) : Null(ctx);
}

void Callback(JSContextRef ctx, JSObjectRef fn, JSObjectRef receiver,
              std::initializer_list<JSValueRef> args) {
  if (fn) jsc::CallFunction(ctx, fn, receiver, std::span<const JSValueRef>(args.begin(), args.size()));
}

// Marks a statement as running page code (getters, row callbacks) for one method call.
class BusyMark {
 public:
  explicit BusyMark(StatementRecord& s) : handle_(s.Handle()) { ++s.busy; }
  ~BusyMark() {
    if (StatementRecord* s = FindStatement(handle_)) --s->busy;
  }
  BusyMark(const BusyMark&) = delete;
  BusyMark& operator=(const BusyMark&) = delete;

 private:
  int64_t handle_;
};

// The live, not finalized statement of a handle.
StatementRecord* Resolve(int64_t handle) {
  StatementRecord* s = FindStatement(handle);
  return s && !s->Finalized() ? s : nullptr;
}

std::string Message(const StatementRecord& s) {
  DatabaseRecord* db = s.Database();
  return db && db->IsOpen() ? db->ErrorMessage() : std::string("not an error");
}

// The binding step: binds when parameters were given; the error text otherwise.
// Afterwards the statement may be gone (page getters), so the caller resolves again.
std::optional<std::string> BindingStep(const jsc::JsCall& call, StatementRecord& s,
                                       const ParsedArguments& params) {
  if (!params.HasParameters()) return std::nullopt;
  return BindParameters(call.ctx, s.Stmt(), params, s.BoundTextsOf());
}

struct StatementCall {
  ParsedArguments params;
  StatementRecord* statement = nullptr;
  std::optional<std::string> err;
};

// Parses, resolves and runs the binding step shared by bind, run, get, all and each.
StatementCall Begin(const jsc::JsCall& call, int64_t handle, TypeBuffer& types, bool with_complete) {
  StatementCall c;
  c.params = ParseParameterArguments(call.ctx, call.args, 0, with_complete, types.For(call.Count()));
  StatementRecord* s = Resolve(handle);
  if (!s) {
    c.err = kStatementFinalized;
    return c;
  }
  {
    BusyMark busy(*s);
    c.err = BindingStep(call, *s, c.params);
  }
  c.statement = Resolve(handle);
  if (!c.statement && !c.err) c.err = kStatementFinalized;
  return c;
}

JSValueRef Bind(const jsc::JsCall& call, int64_t handle) {
  TypeBuffer types;
  StatementCall c = Begin(call, handle, types, false);
  Callback(call.ctx, c.params.callback, nullptr, {ErrValue(call.ctx, c.err)});
  return nullptr;
}

// reset and finalize: an optional callback only, and action on the live statement.
template <class Action>
JSValueRef WithCallbackOnly(const jsc::JsCall& call, int64_t handle, Action action) {
  if (call.Count() > 0 && !jsc::IsFunction(call.ctx, call.Arg(0))) return call.Throw(kCallbackNotFunction);
  JSObjectRef cb = call.Count() > 0 ? JSValueToObject(call.ctx, call.Arg(0), nullptr) : nullptr;
  std::optional<std::string> err = kStatementFinalized;
  if (StatementRecord* s = Resolve(handle)) err = action(*s);
  Callback(call.ctx, cb, nullptr, {ErrValue(call.ctx, err)});
  return nullptr;
}

JSValueRef Reset(const jsc::JsCall& call, int64_t handle) {
  return WithCallbackOnly(call, handle, [](StatementRecord& s) -> std::optional<std::string> {
    if (sqlite3_reset(s.Stmt()) != SQLITE_OK) return Message(s);
    return std::nullopt;
  });
}

JSValueRef Finalize(const jsc::JsCall& call, int64_t handle) {
  return WithCallbackOnly(call, handle, [](StatementRecord& s) -> std::optional<std::string> {
    if (s.busy) return kStatementInUse;
    if (s.Finalize() != SQLITE_OK) return Message(s);
    return std::nullopt;
  });
}

JSValueRef Run(const jsc::JsCall& call, int64_t handle) {
  TypeBuffer types;
  StatementCall c = Begin(call, handle, types, false);
  StatementRecord* s = c.statement;
  if (s && !c.err && StepStatement(s->Stmt()) != SQLITE_DONE) c.err = Message(*s);
  if (!c.params.callback) return nullptr;
  // The receiver is made only when a callback will see it: it costs more than the step.
  JSObjectRef receiver = nullptr;
  if (s) {
    receiver = JSObjectMake(call.ctx, nullptr, nullptr);
    DatabaseRecord* db = s->Database();
    if (db && db->IsOpen()) {
      if (s->Kind() == kKindInsert)
        jsc::SetProperty(
            call.ctx, receiver, "lastID",
            JSValueMakeNumber(call.ctx, static_cast<double>(sqlite3_last_insert_rowid(db->Db()))));
      else if (s->Kind() == kKindChange)
        jsc::SetProperty(call.ctx, receiver, "changes",
                         JSValueMakeNumber(call.ctx, sqlite3_changes(db->Db())));
    }
  }
  Callback(call.ctx, c.params.callback, receiver, {ErrValue(call.ctx, c.err)});
  return nullptr;
}

// get and all: step as step does (true when it went well), then the callback gets the
// error or the rows it made (null when there are none).
template <class Step>
JSValueRef StepForCallback(const jsc::JsCall& call, int64_t handle, Step step) {
  TypeBuffer types;
  StatementCall c = Begin(call, handle, types, false);
  JSValueRef rows = Null(call.ctx);
  if (StatementRecord* s = c.statement;
      s && !c.err && !step(call.ctx, s->Stmt(), c.params.callback != nullptr, rows))
    c.err = Message(*s);
  Callback(call.ctx, c.params.callback, nullptr, {ErrValue(call.ctx, c.err), rows});
  return nullptr;
}

JSValueRef Get(const jsc::JsCall& call, int64_t handle) {
  return StepForCallback(call, handle, [](JSContextRef ctx, sqlite3_stmt* stmt, bool want, JSValueRef& row) {
    int rc = StepForRow(ctx, stmt, want, row);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
  });
}

JSValueRef All(const jsc::JsCall& call, int64_t handle) {
  return StepForCallback(call, handle, [](JSContextRef ctx, sqlite3_stmt* stmt, bool want, JSValueRef& rows) {
    return StepAllRows(ctx, stmt, want, rows) == SQLITE_DONE;
  });
}

JSValueRef Each(const jsc::JsCall& call, int64_t handle) {
  TypeBuffer types;
  StatementCall c = Begin(call, handle, types, true);
  JSObjectRef cb = c.params.callback;
  StatementRecord* s = c.statement;
  if (!s || c.err) {
    Callback(call.ctx, cb, nullptr, {ErrValue(call.ctx, c.err), Null(call.ctx)});
    return nullptr;
  }
  int rc;
  {
    BusyMark busy(*s);
    while ((rc = StepStatement(s->Stmt())) == SQLITE_ROW) {
      if (!cb) continue;
      Callback(call.ctx, cb, nullptr, {Null(call.ctx), RowToArray(call.ctx, s->Stmt())});
      if (Resolve(handle) != s) return nullptr;  // the page's module went away meanwhile
    }
  }
  if (rc == SQLITE_DONE)
    Callback(call.ctx, c.params.complete, nullptr, {});
  else
    Callback(call.ctx, cb, nullptr, {jsc::MakeStringUtf8(call.ctx, Message(*s)), Null(call.ctx)});
  return nullptr;
}

}  // namespace

JSObjectRef MakeStatementObject(JSContextRef ctx, const StatementRecord& statement) {
  JSObjectRef object = jsc::MakeObject(ctx);
  int64_t handle = statement.Handle();
  jsc::SetUserData(ctx, object, jsc::UserData{statement.Database()->Handle(), handle});
  static constexpr HandleMethodEntry kBind{"bind", Bind}, kReset{"reset", Reset},
      kFinalize{"finalize", Finalize}, kRun{"run", Run}, kGet{"get", Get}, kAll{"all", All},
      kEach{"each", Each};
  // The methods a page calls in loops run through the fast path when the context has one;
  // it falls back to these native methods for everything else.
  StatementMethods hot{MakeHandleMethod(ctx, handle, kReset), MakeHandleMethod(ctx, handle, kRun),
                       MakeHandleMethod(ctx, handle, kGet),   MakeHandleMethod(ctx, handle, kAll),
                       MakeHandleMethod(ctx, handle, kBind),  MakeHandleMethod(ctx, handle, kEach)};
  UseStatementFastPath(ctx, handle, hot);
  const std::pair<const char*, JSObjectRef> members[] = {
      {kBind.name, hot.bind},
      {kReset.name, hot.reset},
      {kFinalize.name, MakeHandleMethod(ctx, handle, kFinalize)},
      {kRun.name, hot.run},
      {kGet.name, hot.get},
      {kAll.name, hot.all},
      {kEach.name, hot.each},
  };
  for (const auto& [name, fn] : members) jsc::SetProperty(ctx, object, name, fn, jsc::kReadOnlyHidden);
  return object;
}

}  // namespace velmora::render
