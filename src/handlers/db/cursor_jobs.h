// The jobs of the cursor routes: "korvel/database/open" runs a statement and keeps its
// result as a cursor of the asking page context, "korvel/database/fetch" reads the
// next batch of rows from it, "korvel/database/close" ends it. The cursors live in the
// handler's TCursorRegistry; each job is given it and the asking context when made.
#pragma once

#include "handlers/db/cursor_registry.h"
#include "handlers/db/db_jobs.h"

#include <memory>
#include <string>

namespace velmora {

inline constexpr size_t kCursorDefaultRows = 5000;
inline constexpr size_t kCursorMaxRows = 100000;
inline constexpr int kCursorFailureCode = 9999;
inline constexpr const char* kUnknownCursor = "unknown cursor";
inline constexpr const char* kCursorBusy = "cursor busy";
inline constexpr const char* kCursorClosed = "cursor closed";

class TJsDbCursorJob : public TJsDbJob {
 public:
  using TJsDbJob::TJsDbJob;
  void Attach(std::shared_ptr<TCursorRegistry> cursors, TCursorOwner owner) {
    FCursors = std::move(cursors);
    FOwner = owner;
  }

 protected:
  // The request's "cursor" ("" when absent or not text).
  std::string CursorId() const;

  std::shared_ptr<TCursorRegistry> FCursors;
  TCursorOwner FOwner;
};

// {"connection", "sql"} -> {"cursor": id, "columns": [...]}; failures as "all".
class TJsDbOpen final : public TJsDbCursorJob {
 public:
  using TJsDbCursorJob::TJsDbCursorJob;
  void Execute() override;
};

// {"cursor", "rows"} -> {"rows": [[...], ...], "done": bool}. A fetch that never runs
// (its query cancelled before its turn) closes the cursor as a cancelled running one does.
class TJsDbFetch final : public TJsDbCursorJob {
 public:
  using TJsDbCursorJob::TJsDbCursorJob;
  ~TJsDbFetch() override;
  void Execute() override;

 private:
  bool executed_ = false;
};

// {"cursor"} -> "" always (an unknown or closed cursor included).
class TJsDbClose final : public TJsDbCursorJob {
 public:
  using TJsDbCursorJob::TJsDbCursorJob;
  bool RunsInline() const override { return true; }
  void Execute() override;
};

}  // namespace velmora
