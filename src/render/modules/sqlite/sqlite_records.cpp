#include "render/modules/sqlite/sqlite_records.h"

#include <unordered_map>

namespace velmora::render {
namespace {

// Handles start far above the 32-bit ids other user data holds (the module loader's
// context and instance ids), so no other object's user data names a record.
int64_t g_next_handle = int64_t{1} << 40;

std::unordered_map<int64_t, DatabaseRecord*>& Databases() {
  static std::unordered_map<int64_t, DatabaseRecord*> map;
  return map;
}
std::unordered_map<int64_t, StatementRecord*>& Statements() {
  static std::unordered_map<int64_t, StatementRecord*> map;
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

DatabaseRecord::DatabaseRecord(std::string filename, int mode, PageTaskPoster& tasks)
    : filename_(std::move(filename)), mode_(mode), tasks_(tasks), handle_(++g_next_handle) {
  Databases().emplace(handle_, this);
}

DatabaseRecord::~DatabaseRecord() {
  if (exclusive_stop_) {
    auto stop = std::move(exclusive_stop_);
    exclusive_stop_ = nullptr;
    stop();
  }
  Databases().erase(handle_);
  collection_.clear();  // finalizes what the page left open
  // close_v2: a statement still being stepped further up the stack keeps the connection
  // usable until it is finalized.
  if (db_) sqlite3_close_v2(db_);
}

int DatabaseRecord::Open() {
  // Each connection is used by the render thread only, so SQLite's own locking of the
  // connection is skipped unless the page asked for it.
  int flags = mode_;
  if (!(flags & SQLITE_OPEN_FULLMUTEX)) flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(filename_.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    open_error_ = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    return rc;
  }
  db_ = db;
  // A larger page cache than SQLite's 2 MB default: the intermediate database is read
  // back in scattered lookups. The page may set its own with a pragma.
  sqlite3_exec(db_, "pragma cache_size = -16000", nullptr, nullptr, nullptr);
  return rc;
}

int DatabaseRecord::Close() {
  if (!db_) return SQLITE_MISUSE;
  int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) db_ = nullptr;
  return rc;
}

StatementRecord& DatabaseRecord::AddStatement(sqlite3_stmt* stmt, int kind) {
  collection_.push_back(std::make_unique<StatementRecord>(this, stmt, kind));
  return *collection_.back();
}

StatementRecord::StatementRecord(DatabaseRecord* database, sqlite3_stmt* stmt, int kind)
    : database_(database), stmt_(stmt), mode_(kind), handle_(++g_next_handle) {
  Statements().emplace(handle_, this);
}

StatementRecord::~StatementRecord() {
  Statements().erase(handle_);
  if (!finalized_) sqlite3_finalize(stmt_);
}

int StatementRecord::Finalize() {
  int rc = sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  finalized_ = true;
  bound_texts_.clear();
  return rc;
}

DatabaseRecord* FindDatabase(int64_t handle) {
  auto it = Databases().find(handle);
  return it == Databases().end() ? nullptr : it->second;
}

StatementRecord* FindStatement(int64_t handle) {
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
