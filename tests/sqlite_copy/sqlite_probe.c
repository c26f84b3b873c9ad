/* A shared object built from Velmora's static SQLite the way render.so uses it: for the
 * test that loads it into a process that already has the system libsqlite3. It exports
 * only the two probe functions below; every sqlite3_* call inside it must reach its own
 * copy. */
#include <sqlite3.h>
#include <stdio.h>

__attribute__((visibility("default"))) const char* velmora_probe_libversion(void) {
  return sqlite3_libversion();
}

/* Opens path, writes a row, reads it back with the engine's own sqlite_version() and
 * copies that into out. SQLite's result code (SQLITE_OK on success). */
__attribute__((visibility("default"))) int velmora_probe_roundtrip(const char* path, char* out, int size) {
  sqlite3* db = NULL;
  sqlite3_stmt* stmt = NULL;
  int rc = sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, NULL);
  if (rc == SQLITE_OK)
    rc = sqlite3_exec(db, "create table v(x); insert into v values (sqlite_version())", NULL, NULL, NULL);
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, "select x from v", -1, &stmt, NULL);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt) == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
  if (rc == SQLITE_OK) snprintf(out, (size_t)size, "%s", (const char*)sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rc;
}
