// CursorRegistry: the database cursors the pages hold open between queries, each
// owned by the page context that opened it. A cursor is lent to one fetch at a time;
// it ends when its page closes it, when its last row has been fetched, when its page
// context goes away, or after kIdleLimit without a fetch. Thread-safe: jobs use it
// from pool threads, the handler from the UI thread. The registry owns the cursors it
// keeps; cursors that end are destroyed on a pool thread (closing a statement and a
// connection may wait on the network), never under the registry's lock.
//
// After a fetch that left rows to read, the cursor reads its next batch on a pool
// thread while the page works on the last one (one batch ahead: the cursor holds at
// most one batch of rows besides the answer on its way). The next fetch waits for that
// read, asking it to stop early, and answers from it; closing the cursor or releasing
// its context stops it (interrupting a driver waiting for the server).
#pragma once

#include "engines/db/db_cursor.h"
#include "framework/task_runner.h"
#include "jobs/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velmora {

// The page context a cursor belongs to: the browser and its render-side context id.
struct CursorOwner {
  int browser_id = 0;
  int32_t context_id = 0;
  bool operator==(const CursorOwner&) const = default;
};

class CursorRegistry {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::minutes kIdleLimit{10};
  static constexpr std::chrono::minutes kSweepInterval{1};

  // clock: the time idle limits are measured with (steady_clock when empty). The pool
  // runs the read-aheads and the destruction of ended cursors; sweeper, when given,
  // runs the expiry check every kSweepInterval (a delayed task that posts itself again).
  explicit CursorRegistry(Clock clock = {}, ThreadPool& pool = ThreadPool::Shared(),
                          const std::shared_ptr<TaskRunner>& sweeper = nullptr);
  ~CursorRegistry();
  CursorRegistry(const CursorRegistry&) = delete;
  CursorRegistry& operator=(const CursorRegistry&) = delete;

  // Keeps the cursor for its owner; gives its id.
  std::string Add(const CursorOwner& owner, std::unique_ptr<db::DbCursor> cursor);

  enum class LendStatus { kLent, kUnknown, kBusy };
  struct Loan {
    LendStatus status = LendStatus::kUnknown;
    std::unique_ptr<db::DbCursor> cursor;
    // Set when the cursor is closed or its context released during the fetch.
    std::shared_ptr<std::atomic<bool>> stop;
  };
  // Lends the cursor to one fetch: it stays registered, busy, until Return. Unknown
  // for an id that is not registered, ended, or owned by another context. A cursor
  // reading ahead is waited for.
  Loan Lend(const std::string& id, const CursorOwner& owner);
  // Ends a loan. keep: the cursor waits for the next fetch (unless it was closed during
  // the loan), first reading up to read_ahead rows of it on a pool thread; otherwise it
  // ends.
  void Return(const std::string& id, std::unique_ptr<db::DbCursor> cursor, bool keep, size_t read_ahead = 0);

  // Ends the owner's cursor (a lent one when its fetch returns). Unknown or foreign ids
  // change nothing.
  void Close(const std::string& id, const CursorOwner& owner);
  // Ends every cursor of a context; context_id 0: of every context of the browser.
  void ReleaseContext(int browser_id, int32_t context_id);
  // Ends the cursors not lent and not fetched from for kIdleLimit or longer. Also done
  // by every Lend and by the sweeper.
  void Expire();

  // Cursors registered and not closed (lent ones included).
  size_t Count() const;

 private:
  struct Entry {
    CursorOwner owner;
    std::unique_ptr<db::DbCursor> cursor;  // null while lent
    bool lent = false;
    bool closed = false;  // closed while lent: ends when returned
    // Lent to a read-ahead (lent too): reading is the cursor it reads, for Interrupt;
    // a fetch that wants it sets yield.
    db::DbCursor* reading = nullptr;
    std::shared_ptr<std::atomic<bool>> yield;
    std::chrono::steady_clock::time_point last_use;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  };
  using Ended = std::vector<std::unique_ptr<db::DbCursor>>;
  class ReadAheadRun;

  // The end of a read-ahead: the cursor back to its entry, or ended when it was closed.
  void EndReadAhead(const std::string& id, std::unique_ptr<db::DbCursor> cursor);

  // Under the lock: ends one entry (a lent one is told to stop and ends on return).
  void EndLocked(std::map<std::string, Entry>::iterator it, Ended& ended);
  void ExpireLocked(Ended& ended);
  void Dispose(Ended ended);

  Clock clock_;
  ThreadPool& pool_;
  mutable std::mutex mutex_;
  std::map<std::string, Entry> entries_;
  std::condition_variable read_ended_;  // with mutex_: a read-ahead ended (Lend waits)
  // What read-aheads and the sweeper reach the registry through: emptied when the
  // registry goes, so a read-ahead still waiting for a server then ends its cursor by
  // itself, and the sweeper stops.
  struct Anchor {
    explicit Anchor(CursorRegistry* r) : registry(r) {}
    std::mutex mutex;
    CursorRegistry* registry;
  };
  std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>(this);
  uint64_t next_id_ = 0;

  static void PostSweep(const std::weak_ptr<TaskRunner>& sweeper, const std::weak_ptr<Anchor>& anchor);
};

}  // namespace velmora
