// Velmora's SQLite and the system's in one process: this program is linked with the
// system libsqlite3 (as WebKit's web process is) and loads a shared object built from
// Velmora's copy (as that process loads render.so). A leaked or interposed symbol would
// send one copy's calls into the other, and both would report the same version.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>  // the system's header: this test does not link Velmora's copy

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

struct DlCloser {
  void operator()(void* h) const { dlclose(h); }
};

// The version text sqlite_version() gives on a fresh database at path, through the
// system library.
std::string SystemRoundTrip(const std::string& path) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "create table v(x); insert into v values (sqlite_version())", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, "select x from v", -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW)
    text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return text;
}

TEST(SqliteCopies, EachCopyAnswersWithItsOwnEngine) {
  velmora::testing::TempFolder dir;
  // Global, so its symbols would be visible to everything loaded later, as WebKit's
  // modules would see render.so's if any leaked.
  std::unique_ptr<void, DlCloser> probe(dlopen(VELMORA_SQLITE_PROBE, RTLD_LAZY | RTLD_GLOBAL));
  ASSERT_TRUE(probe) << dlerror();
  auto libversion = reinterpret_cast<const char* (*)()>(dlsym(probe.get(), "velmora_probe_libversion"));
  auto roundtrip =
      reinterpret_cast<int (*)(const char*, char*, int)>(dlsym(probe.get(), "velmora_probe_roundtrip"));
  ASSERT_TRUE(libversion && roundtrip);
  EXPECT_EQ(dlsym(probe.get(), "sqlite3_libversion"), nullptr) << "the probe exports SQLite's functions";

  const std::string ours = VELMORA_SQLITE_VERSION;  // from third_party/sqlite/sqlite3.h
  const std::string system = sqlite3_libversion();
  ASSERT_NE(ours, system) << "the test needs two different versions to tell the copies apart";
  EXPECT_EQ(libversion(), ours);

  char seen[64] = {};
  ASSERT_EQ(roundtrip((dir / "velmora.db").c_str(), seen, sizeof seen), SQLITE_OK);
  EXPECT_EQ(std::string(seen), ours);
  // The system library, loaded first and still used after the probe came, stays itself.
  EXPECT_EQ(SystemRoundTrip((dir / "system.db").string()), system);
  EXPECT_EQ(std::string(sqlite3_libversion()), system);
}

}  // namespace
