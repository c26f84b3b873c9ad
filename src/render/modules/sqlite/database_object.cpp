#include "render/modules/sqlite/database_object.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/sqlite_handles.h"
#include "render/jsc/js_native.h"
#include "render/jsc/js_value.h"
#include "render/modules/sqlite/handle_methods.h"
#include "render/modules/sqlite/sqlite_binding.h"
#include "render/modules/sqlite/statement_object.h"
#include "render/page_task.h"

namespace velmora::render {
namespace {

JSValueRef ErrValue(JSContextRef ctx, const std::optional<std::string>& err) {
  return err ? jsc::MakeStringUtf8(ctx, *err) : JSValueMakeNull(ctx);
}

void Callback(JSContextRef ctx, JSObjectRef fn, JSObjectRef receiver,
              std::initializer_list<JSValueRef> args) {
  if (fn) jsc::CallFunction(ctx, fn, receiver, std::span<const JSValueRef>(args.begin(), args.size()));
}

// The SQL text of a[0] and the parsed rest; nothing (after setting the exception) when
// a[0] is missing or not a string.
struct QueryText {
  jsc::JsString sql;
  ParsedArguments params;
};

std::optional<QueryText> ParseQueryArguments(const jsc::JsCall& call, TypeBuffer& types, bool with_complete) {
  if (call.Count() == 0 || !JSValueIsString(call.ctx, call.Arg(0))) {
    call.Throw(kSqlNotString);
    return std::nullopt;
  }
  QueryText q;
  q.sql = jsc::JsString::Adopt(JSValueToStringCopy(call.ctx, call.Arg(0), nullptr));
  q.params = ParseParameterArguments(call.ctx, call.args, 1, with_complete, types.For(call.Count()));
  return q;
}

// Prepares the first statement of the SQL text through the UTF-16 interface.
std::optional<std::string> Prepare(sqlite3* db, const jsc::JsString& sql, SqliteStmtPtr& out) {
  sqlite3_stmt* stmt = nullptr;
  const JSChar* chars = JSStringGetCharactersPtr(sql.get());
  auto bytes = static_cast<int>(JSStringGetLength(sql.get()) * sizeof(JSChar));
  static const JSChar kEmpty[1] = {0};
  int rc = sqlite3_prepare16_v2(db, bytes ? chars : kEmpty, bytes, &stmt, nullptr);
  out.reset(stmt);
  if (rc != SQLITE_OK) return std::string(sqlite3_errmsg(db));
  return std::nullopt;
}

// Runs one query the way run, get, all and each share: resolve, prepare, bind. Gives
// the statement, or the error text.
struct PreparedQuery {
  SqliteStmtPtr stmt;
  BoundTextList texts;
  std::optional<std::string> err;
  DatabaseRecord* database = nullptr;
};

PreparedQuery PrepareAndBind(const jsc::JsCall& call, int64_t handle, const QueryText& q, bool bind) {
  PreparedQuery p;
  p.database = FindDatabase(handle);
  if (!p.database || !p.database->IsOpen()) {
    p.err = kDatabaseClosed;
    return p;
  }
  p.err = Prepare(p.database->Db(), q.sql, p.stmt);
  if (!p.err && bind) p.err = BindParameters(call.ctx, p.stmt.get(), q.params, p.texts);
  return p;
}

// Parses, prepares and binds the query of run, get, all or each, then runs body with
// it; nothing runs (the exception is set) when the SQL text is missing.
template <class Body>
JSValueRef WithQuery(const jsc::JsCall& call, int64_t handle, bool with_complete, Body body) {
  TypeBuffer types;
  std::optional<QueryText> q = ParseQueryArguments(call, types, with_complete);
  if (!q) return nullptr;
  PreparedQuery p = PrepareAndBind(call, handle, *q, true);
  body(*q, p);
  return nullptr;
}

JSValueRef RunResult(JSContextRef ctx, sqlite3* db, int kind) {
  JSObjectRef result = JSObjectMake(ctx, nullptr, nullptr);
  if (kind == kKindInsert)
    jsc::SetProperty(ctx, result, "lastID",
                     JSValueMakeNumber(ctx, static_cast<double>(sqlite3_last_insert_rowid(db))));
  else if (kind == kKindChange)
    jsc::SetProperty(ctx, result, "changes", JSValueMakeNumber(ctx, sqlite3_changes(db)));
  return result;
}

JSValueRef Close(const jsc::JsCall& call, int64_t handle) {
  JSObjectRef cb =
      jsc::IsFunction(call.ctx, call.Arg(0)) ? JSValueToObject(call.ctx, call.Arg(0), nullptr) : nullptr;
  std::optional<std::string> err;
  DatabaseRecord* database = FindDatabase(handle);
  if (!database || !database->IsOpen()) {
    err = kDatabaseClosed;
  } else if (database->Close() != SQLITE_OK) {
    err = database->ErrorMessage();
  }
  Callback(call.ctx, cb, call.receiver, {ErrValue(call.ctx, err)});
  return nullptr;
}

JSValueRef Run(const jsc::JsCall& call, int64_t handle) {
  return WithQuery(call, handle, false, [&](QueryText& q, PreparedQuery& p) {
    if (!p.err && StepStatement(p.stmt.get()) != SQLITE_DONE) p.err = p.database->ErrorMessage();
    if (!q.params.callback) return;
    JSObjectRef receiver = nullptr;
    if (!p.err) {
      int kind = ClassifyStatement(
          std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(q.sql.get())),
                              JSStringGetLength(q.sql.get())));
      receiver = JSValueToObject(call.ctx, RunResult(call.ctx, p.database->Db(), kind), nullptr);
    }
    p.stmt.reset();
    Callback(call.ctx, q.params.callback, receiver, {ErrValue(call.ctx, p.err)});
  });
}

JSValueRef Get(const jsc::JsCall& call, int64_t handle) {
  return WithQuery(call, handle, false, [&](QueryText& q, PreparedQuery& p) {
    JSValueRef row = nullptr;
    if (!p.err) {
      int rc = StepForRow(call.ctx, p.stmt.get(), q.params.callback != nullptr, row);
      if (rc != SQLITE_ROW && rc != SQLITE_DONE) p.err = p.database->ErrorMessage();
    }
    p.stmt.reset();
    if (!q.params.callback) return;
    if (p.err)
      Callback(call.ctx, q.params.callback, nullptr, {ErrValue(call.ctx, p.err)});
    else
      Callback(call.ctx, q.params.callback, nullptr, {JSValueMakeNull(call.ctx), row});
  });
}

JSValueRef All(const jsc::JsCall& call, int64_t handle) {
  return WithQuery(call, handle, false, [&](QueryText& q, PreparedQuery& p) {
    JSValueRef rows = JSValueMakeNull(call.ctx);
    if (!p.err && StepAllRows(call.ctx, p.stmt.get(), q.params.callback != nullptr, rows) != SQLITE_DONE)
      p.err = p.database->ErrorMessage();
    p.stmt.reset();
    Callback(call.ctx, q.params.callback, nullptr, {ErrValue(call.ctx, p.err), rows});
  });
}

JSValueRef Each(const jsc::JsCall& call, int64_t handle) {
  return WithQuery(call, handle, true, [&](QueryText& q, PreparedQuery& p) {
    JSObjectRef cb = q.params.callback;
    if (p.err) {
      p.stmt.reset();
      Callback(call.ctx, cb, nullptr, {ErrValue(call.ctx, p.err)});
      return;
    }
    int rc;
    while ((rc = StepStatement(p.stmt.get())) == SQLITE_ROW) {
      if (!cb) continue;
      Callback(call.ctx, cb, nullptr, {JSValueMakeNull(call.ctx), RowToArray(call.ctx, p.stmt.get())});
      // The row callback is page code: the module (and the record) may be gone now. The
      // connection itself stays usable until this statement is finalized.
      if (FindDatabase(handle) != p.database) return;
    }
    if (rc == SQLITE_DONE) {
      p.stmt.reset();
      Callback(call.ctx, q.params.complete, nullptr, {});
    } else {
      std::string err = sqlite3_errmsg(sqlite3_db_handle(p.stmt.get()));
      p.stmt.reset();
      Callback(call.ctx, cb, nullptr, {jsc::MakeStringUtf8(call.ctx, err), JSValueMakeNull(call.ctx)});
    }
  });
}

JSValueRef Exec(const jsc::JsCall& call, int64_t handle) {
  if (call.Count() == 0 || !JSValueIsString(call.ctx, call.Arg(0))) return call.Throw(kSqlNotString);
  QueryText q;
  q.sql = jsc::JsString::Adopt(JSValueToStringCopy(call.ctx, call.Arg(0), nullptr));
  JSObjectRef cb =
      jsc::IsFunction(call.ctx, call.Arg(1)) ? JSValueToObject(call.ctx, call.Arg(1), nullptr) : nullptr;
  PreparedQuery p = PrepareAndBind(call, handle, q, false);
  if (!p.err && StepStatement(p.stmt.get()) != SQLITE_DONE) p.err = p.database->ErrorMessage();
  p.stmt.reset();
  Callback(call.ctx, cb, nullptr, {ErrValue(call.ctx, p.err)});
  return nullptr;
}

JSValueRef PrepareMethod(const jsc::JsCall& call, int64_t handle) {
  TypeBuffer types;
  auto q = ParseQueryArguments(call, types, false);
  if (!q) return nullptr;
  PreparedQuery p = PrepareAndBind(call, handle, *q, q->params.HasParameters());
  JSValueRef result = nullptr;
  if (!p.err && FindDatabase(handle) == p.database) {
    int kind = ClassifyStatement(
        std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(q->sql.get())),
                            JSStringGetLength(q->sql.get())));
    StatementRecord& statement = p.database->AddStatement(p.stmt.release(), kind);
    statement.BoundTextsOf() = std::move(p.texts);
    result = MakeStatementObject(call.ctx, statement);
  }
  if (q->params.callback && p.database) {  // no record: its page, and the page's tasks, are gone
    JSValueRef err = ErrValue(call.ctx, p.err);
    p.database->Tasks().PostCallback(call.ctx, q->params.callback, std::span<const JSValueRef>(&err, 1));
  }
  return result;
}

}  // namespace

JSObjectRef MakeDatabaseObject(JSContextRef ctx, const DatabaseRecord& database) {
  JSObjectRef object = jsc::MakeObject(ctx);
  int64_t handle = database.Handle();
  jsc::SetUserData(ctx, object, jsc::UserData{handle});
  static constexpr HandleMethodEntry kMethods[] = {
      {"close", Close},           {"run", Run}, {"get", Get}, {"all", All}, {"each", Each}, {"exec", Exec},
      {"prepare", PrepareMethod},
  };
  jsc::SetProperty(ctx, object, "configure",
                   jsc::MakeFunction(ctx, "configure",
                                     [](const jsc::JsCall& call) { return call.Throw("not support yet"); }),
                   jsc::kReadOnlyHidden);
  DefineHandleMethods(ctx, object, handle, kMethods);
  return object;
}

}  // namespace velmora::render
