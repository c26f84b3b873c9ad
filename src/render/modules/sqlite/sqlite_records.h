// The native records behind the page's Database and Statement objects, and the
// process-wide table that turns their integer handles back into records. A handle is
// never reused, so a handle of a freed record resolves to nothing.
//
// Ownership: the module instance owns its DatabaseRecord records; each DatabaseRecord owns the
// StatementRecord records of its prepare calls. Page objects hold handles only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/jsc/js_string.h"
#include "render/page_task.h"

namespace velmora::render {

class StatementRecord;

// A page string bound by reference, kept until its parameter is bound again or the
// statement goes. As UTF-8 when the string is valid UTF-16: a database stores UTF-8
// unless made otherwise, so SQLite then converts nothing. A string with a lone surrogate keeps its code units
// and goes through SQLite's UTF-16 interface, which has its own rule for it.
struct BoundText {
  std::vector<char> utf8;   // what SQLite reads
  std::vector<char> spare;  // the next text is written here and swapped in once bound
  jsc::JsString utf16;
};
using BoundTextList = std::vector<BoundText>;

// One connection opened by the page. close() leaves the record in place, without a
// connection; the record goes with its module instance. tasks: the page tasks of the
// module that opened it (not owned; outlives the record).
class DatabaseRecord {
 public:
  DatabaseRecord(std::string filename, int mode, PageTaskPoster& tasks);
  // Finalizes the statements still open and closes the connection.
  ~DatabaseRecord();
  DatabaseRecord(const DatabaseRecord&) = delete;
  DatabaseRecord& operator=(const DatabaseRecord&) = delete;

  // sqlite3_open_v2 with the file name and mode; SQLite's result code. On failure the
  // error text is kept in OpenError() and no connection stays.
  int Open();
  const std::string& OpenError() const { return open_error_; }
  // sqlite3_close: on success the connection is gone (IsOpen false).
  int Close();

  sqlite3* Db() const { return db_; }
  bool IsOpen() const { return db_ != nullptr; }
  int64_t Handle() const { return handle_; }
  PageTaskPoster& Tasks() const { return tasks_; }
  std::string ErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : ""; }

  // Takes ownership of a prepared statement (may be null for a text without SQL).
  StatementRecord& AddStatement(sqlite3_stmt* stmt, int kind);

  // A job on another thread (a dump) has the connection from Begin to End: the page's
  // methods of this database and its statements refuse to touch it meanwhile. stop
  // ends the job and waits for it; destroying the record calls it first, so the
  // connection is never closed under the job.
  void BeginExclusiveUse(std::function<void()> stop) { exclusive_stop_ = std::move(stop); }
  void EndExclusiveUse() { exclusive_stop_ = nullptr; }
  bool InExclusiveUse() const { return static_cast<bool>(exclusive_stop_); }

 private:
  std::string filename_;
  int mode_;
  PageTaskPoster& tasks_;
  sqlite3* db_ = nullptr;
  std::vector<std::unique_ptr<StatementRecord>> collection_;
  int64_t handle_ = 0;
  std::string open_error_;
  std::function<void()> exclusive_stop_;
};

// Statement kinds decided from the SQL text at prepare time.
enum StatementKind : int { kKindNone = 0, kKindInsert = 1, kKindChange = 2 };

// One prepared statement of a Database; finalize() releases the SQLite handle and keeps
// the record (Finalized() true) so later calls can be refused without touching it.
class StatementRecord {
 public:
  StatementRecord(DatabaseRecord* database, sqlite3_stmt* stmt, int kind);
  ~StatementRecord();
  StatementRecord(const StatementRecord&) = delete;
  StatementRecord& operator=(const StatementRecord&) = delete;

  DatabaseRecord* Database() const { return database_; }
  sqlite3_stmt* Stmt() const { return stmt_; }
  int Kind() const { return mode_; }
  int64_t Handle() const { return handle_; }
  bool Finalized() const { return finalized_; }
  // sqlite3_finalize; the handle is released whatever the result.
  int Finalize();

  // Texts bound by reference: kept alive until replaced or the statement goes.
  BoundTextList& BoundTextsOf() { return bound_texts_; }

  // While a method runs page code (getters, row callbacks) the statement must not be
  // finalized under it.
  int busy = 0;
  // all's fast path stopped at a row its buffer had no room for; the next part of the
  // same call starts with it (statement_fast_path.cpp).
  bool row_pending = false;

 private:
  DatabaseRecord* database_;
  sqlite3_stmt* stmt_;
  int mode_;
  int64_t handle_;
  bool finalized_ = false;
  BoundTextList bound_texts_;
};

// What every method of a database and its statements reports while a dump has it.
inline constexpr const char* kDatabaseBeingDumped = "SQLITE_BUSY: the database is being dumped";

// The live record of a handle, or null.
DatabaseRecord* FindDatabase(int64_t handle);
StatementRecord* FindStatement(int64_t handle);

// Kind of an SQL text: leading characters up to code 32 skipped, then "insert" (1),
// "update" or "delete" (2), compared without regard to case; else 0.
int ClassifyStatement(std::u16string_view sql);

}  // namespace velmora::render
