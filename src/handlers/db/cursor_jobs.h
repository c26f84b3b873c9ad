// The jobs of the cursor routes: "korvel/database/open" runs a statement and keeps its
// result as a cursor of the asking page context, "korvel/database/fetch" reads the
// next batch of rows from it, "korvel/database/close" ends it. The cursors live in the
// handler's CursorRegistry; each job is given it and the asking context when made.
#pragma once

#include "handlers/db/cursor_registry.h"
#include "handlers/db/db_jobs.h"

#include <memory>
#include <string>

namespace velmora {

inline constexpr size_t kCursorDefaultRows = 5000;
inline constexpr size_t kCursorMaxRows = 100000;
inline constexpr const char* kUnknownCursor = "unknown cursor";
inline constexpr const char* kCursorBusy = "cursor busy";
inline constexpr const char* kCursorClosed = "cursor closed";

class DbCursorJob : public DbJob {
 public:
  using DbJob::DbJob;
  void Attach(std::shared_ptr<CursorRegistry> cursors, CursorOwner owner) {
    cursors_ = std::move(cursors);
    owner_ = owner;
  }

 protected:
  // The request's "cursor" ("" when absent or not text).
  std::string CursorId() const;

  std::shared_ptr<CursorRegistry> cursors_;
  CursorOwner owner_;
};

// {"connection", "sql"} -> {"cursor": id, "columns": [...]}; failures as "all".
class DbOpenJob final : public DbCursorJob {
 public:
  using DbCursorJob::DbCursorJob;
  void Execute() override;
};

// {"cursor", "rows"} -> {"rows": [[...], ...], "done": bool}. A fetch that never runs
// (its query cancelled before its turn) closes the cursor as a cancelled running one does.
class DbFetchJob final : public DbCursorJob {
 public:
  using DbCursorJob::DbCursorJob;
  ~DbFetchJob() override;
  void Execute() override;

 private:
  bool executed_ = false;
};

// {"cursor"} -> "" always (an unknown or closed cursor included).
class DbCloseJob final : public DbCursorJob {
 public:
  using DbCursorJob::DbCursorJob;
  void Execute() override;
};

}  // namespace velmora
