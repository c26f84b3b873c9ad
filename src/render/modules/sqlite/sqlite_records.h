// The native records behind the page's Database and Statement objects, and the
// process-wide table that turns their integer handles back into records. A handle is
// never reused, so a handle of a freed record resolves to nothing.
//
// Ownership: the module instance owns its TDatabase records; each TDatabase owns the
// TStatement records of its prepare calls. Page objects hold handles only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/jsc/js_string.h"

namespace velmora::render {

class TStatement;

// A page string bound by reference, kept until its parameter is bound again or the
// statement goes. As UTF-8 when the string is valid UTF-16: a database stores UTF-8
// unless made otherwise, so SQLite then converts nothing. A string with a lone surrogate keeps its code units
// and goes through SQLite's UTF-16 interface, which has its own rule for it.
struct TBoundText {
  std::vector<char> utf8;   // what SQLite reads
  std::vector<char> spare;  // the next text is written here and swapped in once bound
  jsc::JsString utf16;
};
using TBoundTexts = std::vector<TBoundText>;

// One connection opened by the page. close() leaves the record in place, without a
// connection; the record goes with its module instance.
class TDatabase {
 public:
  TDatabase(std::string filename, int mode);
  // Finalizes the statements still open and closes the connection.
  ~TDatabase();
  TDatabase(const TDatabase&) = delete;
  TDatabase& operator=(const TDatabase&) = delete;

  // sqlite3_open_v2 with the file name and mode; SQLite's result code. On failure the
  // error text is kept in OpenError() and no connection stays.
  int Open();
  const std::string& OpenError() const { return fopen_error; }
  // sqlite3_close: on success the connection is gone (IsOpen false).
  int Close();

  sqlite3* db() const { return Fdb; }
  bool IsOpen() const { return Fdb != nullptr; }
  int64_t handle() const { return fhandle; }
  std::string ErrorMessage() const { return Fdb ? sqlite3_errmsg(Fdb) : ""; }

  // Takes ownership of a prepared statement (may be null for a text without SQL).
  TStatement& AddStatement(sqlite3_stmt* stmt, int kind);

  // A job on another thread (a dump) has the connection from Begin to End: the page's
  // methods of this database and its statements refuse to touch it meanwhile. stop
  // ends the job and waits for it; destroying the record calls it first, so the
  // connection is never closed under the job.
  void BeginExclusiveUse(std::function<void()> stop) { fexclusive_stop = std::move(stop); }
  void EndExclusiveUse() { fexclusive_stop = nullptr; }
  bool InExclusiveUse() const { return static_cast<bool>(fexclusive_stop); }

 private:
  std::string ffilename;
  int fmode;
  sqlite3* Fdb = nullptr;
  std::vector<std::unique_ptr<TStatement>> fcoloction;
  int64_t fhandle = 0;
  std::string fopen_error;
  std::function<void()> fexclusive_stop;
};

// Statement kinds decided from the SQL text at prepare time.
enum StatementKind : int { kKindNone = 0, kKindInsert = 1, kKindChange = 2 };

// One prepared statement of a Database; finalize() releases the SQLite handle and keeps
// the record (Finalized() true) so later calls can be refused without touching it.
class TStatement {
 public:
  TStatement(TDatabase* database, sqlite3_stmt* stmt, int kind);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TDatabase* database() const { return FDatabase; }
  sqlite3_stmt* stmt() const { return fstmt; }
  int kind() const { return fmode; }
  int64_t handle() const { return fhandle; }
  bool Finalized() const { return ffinalized; }
  // sqlite3_finalize; the handle is released whatever the result.
  int Finalize();

  // Texts bound by reference: kept alive until replaced or the statement goes.
  TBoundTexts& BoundTexts() { return fbound_texts; }

  // While a method runs page code (getters, row callbacks) the statement must not be
  // finalized under it.
  int busy = 0;

 private:
  TDatabase* FDatabase;
  sqlite3_stmt* fstmt;
  int fmode;
  int64_t fhandle;
  bool ffinalized = false;
  TBoundTexts fbound_texts;
};

// What every method of a database and its statements reports while a dump has it.
inline constexpr const char* kDatabaseBeingDumped = "SQLITE_BUSY: the database is being dumped";

// The live record of a handle, or null.
TDatabase* FindDatabase(int64_t handle);
TStatement* FindStatement(int64_t handle);

// Kind of an SQL text: leading characters up to code 32 skipped, then "insert" (1),
// "update" or "delete" (2), compared without regard to case; else 0.
int ClassifyStatement(std::u16string_view sql);

}  // namespace velmora::render
