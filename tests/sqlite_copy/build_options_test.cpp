// Velmora's SQLite build accepts the SQL the system SQLite accepted: its compile options
// were chosen for speed without changing what a page's SQL or file name means.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/temp_folder.h"

namespace {

struct Case {
  const char* what;
  const char* sql;  // the last statement's first column is compared
  const char* expected;
};

// The first column of the last row the SQL text gives, or "error: ..." when it fails.
std::string Query(sqlite3* db, const std::string& sql) {
  std::string last;
  const char* tail = sql.c_str();
  while (*tail) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK)
      return std::string("error: ") + sqlite3_errmsg(db);
    if (!stmt) break;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      last = text ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) return std::string("error: ") + sqlite3_errmsg(db);
  }
  return last;
}

TEST(SqliteBuild, AcceptsWhatPagesWrite) {
  static const Case kCases[] = {
      {"double-quoted text literal", "select \"text\"", "text"},
      {"math functions", "select sqrt(16)", "4.0"},
      {"FTS5",
       "create virtual table f5 using fts5(x); insert into f5 values ('ledger voucher'); "
       "select count(*) from f5 where f5 match 'voucher'",
       "1"},
      {"FTS4 with parentheses",
       "create virtual table f4 using fts4(x); insert into f4 values ('a b'); "
       "select count(*) from f4 where f4 match '(a OR c) AND b'",
       "1"},
      {"R*Tree",
       "create virtual table r using rtree(id, x0, x1); insert into r values (1, 0, 5); "
       "select id from r where x0 <= 3 and x1 >= 3",
       "1"},
      {"LIMIT on DELETE",
       "create table d(x); insert into d values (1), (2); delete from d limit 1; "
       "select count(*) from d",
       "1"},
      {"soundex", "select soundex('Robert')", "R163"},
      {"dbstat", "create table s(x); select count(*) > 0 from dbstat", "1"},
      {"JSON", "select json_extract('{\"a\": [1, 2]}', '$.a[1]')", "2"},
      {"foreign keys off by default", "pragma foreign_keys", "0"},
      {"LIKE does not match blobs", "select x'61' like 'a'", "0"},
      {"many parameters", "select 1 where ?40000 is null", "1"},
  };
  for (const Case& c : kCases) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    EXPECT_EQ(Query(db, c.sql), c.expected) << c.what;
    sqlite3_close(db);
  }
}

TEST(SqliteBuild, FileNamesAsUris) {
  // "file:" names mean URIs, as with the system SQLite: the query part is not part of
  // the file name.
  velmora::testing::TempFolder dir;
  std::string uri = "file:" + (dir / "u.db").string() + "?mode=rwc";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
            SQLITE_OK);
  EXPECT_EQ(Query(db, "create table t(x); select 'ok'"), "ok");
  sqlite3_close(db);
  EXPECT_TRUE(std::filesystem::exists(dir / "u.db"));

  // Two connections share one memory database through the shared cache.
  const char* shared = "file:velmora_shared?mode=memory&cache=shared";
  sqlite3* first = nullptr;
  sqlite3* second = nullptr;
  ASSERT_EQ(sqlite3_open(shared, &first), SQLITE_OK);
  ASSERT_EQ(sqlite3_open(shared, &second), SQLITE_OK);
  EXPECT_EQ(Query(first, "create table t(x); insert into t values (7)"), "");
  EXPECT_EQ(Query(second, "select x from t"), "7");
  sqlite3_close(second);
  sqlite3_close(first);
}

}  // namespace
