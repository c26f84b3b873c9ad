#include "handlers/db/cursor_registry.h"

#include <random>

namespace velmora {

TCursorRegistry::TCursorRegistry(Clock clock, ThreadPool& pool)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), pool_(pool) {
  // Ids that a page cannot guess for another page's cursor (ownership is checked too).
  std::random_device random;
  next_id_ = (static_cast<uint64_t>(random()) << 32 | random()) & 0x0000FFFFFFFFFFFFull;
  sweeper_ = pool_.PostRepeat([this](JobExecution&) { Expire(); }, std::chrono::minutes(1));
}

TCursorRegistry::~TCursorRegistry() {
  if (sweeper_) pool_.Remove(sweeper_, true);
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

std::string TCursorRegistry::Add(const TCursorOwner& owner, std::unique_ptr<db::TDbCursor> cursor) {
  std::lock_guard lock(mutex_);
  const std::string id = std::to_string(++next_id_);
  TEntry& entry = entries_[id];
  entry.owner = owner;
  entry.cursor = std::move(cursor);
  entry.last_use = clock_();
  return id;
}

TCursorRegistry::TLoan TCursorRegistry::Lend(const std::string& id, const TCursorOwner& owner) {
  TLoan loan;
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    ExpireLocked(ended);
    auto it = entries_.find(id);
    if (it == entries_.end() || !(it->second.owner == owner) || it->second.closed) {
      loan.status = TLendStatus::Unknown;
    } else if (it->second.lent) {
      loan.status = TLendStatus::Busy;
    } else {
      it->second.lent = true;
      loan.status = TLendStatus::Lent;
      loan.cursor = std::move(it->second.cursor);
      loan.stop = it->second.stop;
    }
  }
  Dispose(std::move(ended));
  return loan;
}

void TCursorRegistry::Return(const std::string& id, std::unique_ptr<db::TDbCursor> cursor, bool keep) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.lent) {
      if (keep && !it->second.closed) {
        it->second.cursor = std::move(cursor);
        it->second.lent = false;
        it->second.last_use = clock_();
      } else {
        entries_.erase(it);
      }
    }
    if (cursor) ended.push_back(std::move(cursor));
  }
  Dispose(std::move(ended));
}

void TCursorRegistry::EndLocked(std::map<std::string, TEntry>::iterator it, Ended& ended) {
  TEntry& entry = it->second;
  if (entry.lent) {
    entry.closed = true;
    entry.stop->store(true);
    return;
  }
  ended.push_back(std::move(entry.cursor));
  entries_.erase(it);
}

void TCursorRegistry::Close(const std::string& id, const TCursorOwner& owner) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    if (it != entries_.end() && it->second.owner == owner) EndLocked(it, ended);
  }
  Dispose(std::move(ended));
}

void TCursorRegistry::ReleaseContext(int browser_id, int32_t context_id) {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      auto next = std::next(it);
      const TCursorOwner& owner = it->second.owner;
      if (owner.browser_id == browser_id && (context_id == 0 || owner.context_id == context_id))
        EndLocked(it, ended);
      it = next;
    }
  }
  Dispose(std::move(ended));
}

void TCursorRegistry::ExpireLocked(Ended& ended) {
  const auto now = clock_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    auto next = std::next(it);
    if (!it->second.lent && now - it->second.last_use >= kIdleLimit) EndLocked(it, ended);
    it = next;
  }
}

void TCursorRegistry::Expire() {
  Ended ended;
  {
    std::lock_guard lock(mutex_);
    ExpireLocked(ended);
  }
  Dispose(std::move(ended));
}

void TCursorRegistry::Dispose(Ended ended) {
  if (ended.empty()) return;
  auto batch = std::make_shared<Ended>(std::move(ended));
  // Refused while the pool shuts down: the cursors then close right here.
  if (pool_.Post([batch](JobExecution&) { batch->clear(); }) == 0) batch->clear();
}

size_t TCursorRegistry::Count() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace velmora
