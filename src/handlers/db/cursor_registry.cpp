#include "handlers/db/cursor_registry.h"

#include <random>

namespace velmora {

CursorRegistry::CursorRegistry(Clock clock, ThreadPool& pool, const std::shared_ptr<TaskRunner>& sweeper)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), pool_(pool) {
  // Ids that a page cannot guess for another page's cursor (ownership is checked too).
  std::random_device random;
  next_id_ = (static_cast<uint64_t>(random()) << 32 | random()) & 0x0000FFFFFFFFFFFFull;
  if (sweeper) PostSweep(sweeper, anchor_);
}

void CursorRegistry::PostSweep(const std::weak_ptr<TaskRunner>& sweeper,
                               const std::weak_ptr<Anchor>& anchor) {
  // The task holds neither its runner nor the registry: it ends with either.
  const std::shared_ptr<TaskRunner> runner = sweeper.lock();
  if (!runner) return;
  runner->PostDelayedTask(
      [sweeper, anchor] {
        {
          const std::shared_ptr<Anchor> live = anchor.lock();
          if (!live) return;
          std::lock_guard lock(live->mutex);  // the registry stays while it expires
          if (!live->registry) return;
          live->registry->Expire();
        }
        PostSweep(sweeper, anchor);
      },
      kSweepInterval);
}

// A read-ahead of one cursor on the pool. Ends once, whether the pool ran it or dropped
// it: the cursor goes back to the registry either way.
class CursorRegistry::ReadAheadRun {
 public:
  ReadAheadRun(std::shared_ptr<Anchor> anchor, std::string id, std::unique_ptr<db::DbCursor> cursor,
               size_t rows, std::shared_ptr<std::atomic<bool>> stop, std::shared_ptr<std::atomic<bool>> yield)
      : anchor_(std::move(anchor)),
        id_(std::move(id)),
        cursor_(std::move(cursor)),
        rows_(rows),
        stop_(std::move(stop)),
        yield_(std::move(yield)) {}
  ~ReadAheadRun() { End(); }
  ReadAheadRun(const ReadAheadRun&) = delete;
  ReadAheadRun& operator=(const ReadAheadRun&) = delete;

  void Run() {
    cursor_->ReadAhead(rows_, [this] { return stop_->load() || yield_->load(); });
    End();
  }

 private:
  void End() {
    if (ended_) return;
    ended_ = true;
    std::lock_guard lock(anchor_->mutex);
    if (anchor_->registry) anchor_->registry->EndReadAhead(id_, std::move(cursor_));
  }

  std::shared_ptr<Anchor> anchor_;
  std::string id_;
  std::unique_ptr<db::DbCursor> cursor_;
  size_t rows_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<std::atomic<bool>> yield_;
  bool ended_ = false;
};

CursorRegistry::~CursorRegistry() {
  {
    // Read-aheads stop (their cursors stay alive while the lock is held: they end
    // through EndReadAhead) ...
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_) {
      entry.stop->store(true);
      if (entry.reading) entry.reading->Interrupt();
    }
  }
  {
    // ... and those still running end their cursors themselves from here on.
    std::lock_guard lock(anchor_->mutex);
    anchor_->registry = nullptr;
  }
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, entry] : entries_)
      if (entry.cursor) ended.push_back(std::move(entry.cursor));
    entries_.clear();
  }
  // The owner goes away with the host: the cursors close here.
  ended.clear();
}

std::string CursorRegistry::Add(const CursorOwner& owner, std::unique_ptr<db::DbCursor> cursor) {
  std::lock_guard lock(mutex_);
  const std::string id = std::to_string(++next_id_);
  Entry& entry = entries_[id];
  entry.owner = owner;
  entry.cursor = std::move(cursor);
  entry.last_use = clock_();
  return id;
}

CursorRegistry::Loan CursorRegistry::Lend(const std::string& id, const CursorOwner& owner) {
  Loan loan;
  Ended ended;
  {
    std::unique_lock lock(mutex_);
    ExpireLocked(ended);
    auto it = entries_.find(id);
    // A read-ahead of the owner's cursor: asked to stop at its next look, and waited for.
    while (it != entries_.end() && it->second.owner == owner && it->second.reading && !it->second.closed) {
      it->second.yield->store(true);
      read_ended_.wait(lock);
      it = entries_.find(id);
    }
    if (it == entries_.end() || !(it->second.owner == owner) || it->second.closed) {
      loan.status = LendStatus::kUnknown;
    } else if (it->second.lent) {
      loan.status = LendStatus::kBusy;
    } else {
      it->second.lent = true;
      loan.status = LendStatus::kLent;
      loan.cursor = std::move(it->second.cursor);
      loan.stop = it->second.stop;
    }
  }
  Dispose(std::move(ended));
  return loan;
}

void CursorRegistry::Return(const std::string& id, std::unique_ptr<db::DbCursor> cursor, bool keep,
                            size_t read_ahead) {
  Ended ended;
  std::shared_ptr<ReadAheadRun> run;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.lent) {
      Entry& entry = it->second;
      if (keep && !entry.closed && read_ahead != 0 && cursor) {
        // Stays lent, to the read-ahead; its idle time starts now all the same.
        entry.last_use = clock_();
        entry.reading = cursor.get();
        entry.yield = std::make_shared<std::atomic<bool>>(false);
        run = std::make_shared<ReadAheadRun>(anchor_, id, std::move(cursor), read_ahead, entry.stop,
                                             entry.yield);
      } else if (keep && !entry.closed) {
        entry.cursor = std::move(cursor);
        entry.lent = false;
        entry.last_use = clock_();
      } else {
        entries_.erase(it);
      }
    }
    if (cursor) ended.push_back(std::move(cursor));
  }
  // Refused while the pool shuts down: the run, dropped unread, gives the cursor back.
  if (run) pool_.Post([run](JobExecution&) { run->Run(); });
  Dispose(std::move(ended));
}

void CursorRegistry::EndReadAhead(const std::string& id, std::unique_ptr<db::DbCursor> cursor) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.reading == cursor.get()) {
      Entry& entry = it->second;
      entry.reading = nullptr;
      entry.yield.reset();
      if (entry.closed) {
        entries_.erase(it);
      } else {
        entry.cursor = std::move(cursor);
        entry.lent = false;
      }
    }
    if (cursor) ended.push_back(std::move(cursor));
  }
  read_ended_.notify_all();
  Dispose(std::move(ended));
}

void CursorRegistry::EndLocked(std::map<std::string, Entry>::iterator it, Ended& ended) {
  Entry& entry = it->second;
  if (entry.lent) {
    entry.closed = true;
    entry.stop->store(true);
    if (entry.reading) entry.reading->Interrupt();  // it may be waiting for the server
    return;
  }
  ended.push_back(std::move(entry.cursor));
  entries_.erase(it);
}

void CursorRegistry::Close(const std::string& id, const CursorOwner& owner) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.owner == owner) EndLocked(it, ended);
  }
  Dispose(std::move(ended));
}

void CursorRegistry::ReleaseContext(int browser_id, int32_t context_id) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      const CursorOwner& owner = it->second.owner;
      if (owner.browser_id == browser_id && (context_id == 0 || owner.context_id == context_id))
        EndLocked(it, ended);
      it = next;
    }
  }
  Dispose(std::move(ended));
}

void CursorRegistry::ExpireLocked(Ended& ended) {
  const auto now = clock_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    const Entry& entry = it->second;
    if ((!entry.lent || entry.reading) && !entry.closed && now - entry.last_use >= kIdleLimit)
      EndLocked(it, ended);
    it = next;
  }
}

void CursorRegistry::Expire() {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    ExpireLocked(ended);
  }
  Dispose(std::move(ended));
}

void CursorRegistry::Dispose(Ended ended) {
  if (ended.empty()) return;
  auto batch = std::make_shared<Ended>(std::move(ended));
  // Refused while the pool shuts down: the cursors then close right here.
  if (pool_.Post([batch](JobExecution&) { batch->clear(); }) == 0) batch->clear();
}

size_t CursorRegistry::Count() const {
  std::lock_guard lock(mutex_);
  size_t open = 0;
  for (const auto& [id, entry] : entries_) open += entry.closed ? 0 : 1;
  return open;
}

}  // namespace velmora
