#include "render/modules/sqlite/sqlite_records.h"

#include <unordered_map>

namespace velmora::render {
namespace {

// Handles start far above the 32-bit ids other user data holds (the module loader's
// context and instance ids), so no other object's user data names a record.
int64_t g_next_handle = int64_t{1} << 40;

std::unordered_map<int64_t, TDatabase*>& Databases() {
  static std::unordered_map<int64_t, TDatabase*> map;
  return map;
}
std::unordered_map<int64_t, TStatement*>& Statements() {
  static std::unordered_map<int64_t, TStatement*> map;
  return map;
}

bool StartsWithWord(std::u16string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    if (c != static_cast<char16_t>(word[i])) return false;
  }
  return true;
}

}  // namespace

TDatabase::TDatabase(std::string filename, int mode)
    : ffilename(std::move(filename)), fmode(mode), fhandle(++g_next_handle) {
  Databases().emplace(fhandle, this);
}

TDatabase::~TDatabase() {
  if (fexclusive_stop) {
    auto stop = std::move(fexclusive_stop);
    fexclusive_stop = nullptr;
    stop();
  }
  Databases().erase(fhandle);
  fcoloction.clear();  // finalizes what the page left open
  // close_v2: a statement still being stepped further up the stack keeps the connection
  // usable until it is finalized.
  if (Fdb) sqlite3_close_v2(Fdb);
}

int TDatabase::Open() {
  // Each connection is used by the render thread only, so SQLite's own locking of the
  // connection is skipped unless the page asked for it.
  int flags = fmode;
  if (!(flags & SQLITE_OPEN_FULLMUTEX)) flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(ffilename.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    fopen_error = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return rc;
  }
  Fdb = db;
  // A larger page cache than SQLite's 2 MB default: the intermediate database is read
  // back in scattered lookups. The page may set its own with a pragma.
  sqlite3_exec(Fdb, "pragma cache_size = -16000", nullptr, nullptr, nullptr);
  return rc;
}

int TDatabase::Close() {
  if (!Fdb) return SQLITE_MISUSE;
  int rc = sqlite3_close(Fdb);
  if (rc == SQLITE_OK) Fdb = nullptr;
  return rc;
}

TStatement& TDatabase::AddStatement(sqlite3_stmt* stmt, int kind) {
  fcoloction.push_back(std::make_unique<TStatement>(this, stmt, kind));
  return *fcoloction.back();
}

TStatement::TStatement(TDatabase* database, sqlite3_stmt* stmt, int kind)
    : FDatabase(database), fstmt(stmt), fmode(kind), fhandle(++g_next_handle) {
  Statements().emplace(fhandle, this);
}

TStatement::~TStatement() {
  Statements().erase(fhandle);
  if (!ffinalized) sqlite3_finalize(fstmt);
}

int TStatement::Finalize() {
  int rc = sqlite3_finalize(fstmt);
  fstmt = nullptr;
  ffinalized = true;
  fbound_texts.clear();
  return rc;
}

TDatabase* FindDatabase(int64_t handle) {
  auto it = Databases().find(handle);
  return it == Databases().end() ? nullptr : it->second;
}

TStatement* FindStatement(int64_t handle) {
  auto it = Statements().find(handle);
  return it == Statements().end() ? nullptr : it->second;
}

int ClassifyStatement(std::u16string_view sql) {
  size_t i = 0;
  while (i < sql.size() && sql[i] <= 32) ++i;
  sql.remove_prefix(i);
  if (StartsWithWord(sql, "insert")) return kKindInsert;
  if (StartsWithWord(sql, "update") || StartsWithWord(sql, "delete")) return kKindChange;
  return kKindNone;
}

}  // namespace velmora::render
