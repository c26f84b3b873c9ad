#include "handlers/db/cursor_registry.h"

#include <random>

namespace velmora {

CursorRegistry::CursorRegistry(Clock clock, ThreadPool& pool)
    : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), pool_(pool) {
  // Ids that a page cannot guess for another page's cursor (ownership is checked too).
  std::random_device random;
  next_id_ = (static_cast<uint64_t>(random()) << 32 | random()) & 0x0000FFFFFFFFFFFFull;
  sweeper_ = pool_.PostRepeat([this](JobExecution&) { Expire(); }, std::chrono::minutes(1));
}

CursorRegistry::~CursorRegistry() {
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
    std::lock_guard lock(mutex_);
    ExpireLocked(ended);
    auto it = entries_.find(id);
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

void CursorRegistry::Return(const std::string& id, std::unique_ptr<db::DbCursor> cursor, bool keep) {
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

void CursorRegistry::EndLocked(std::map<std::string, Entry>::iterator it, Ended& ended) {
  Entry& entry = it->second;
  if (entry.lent) {
    entry.closed = true;
    entry.stop->store(true);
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
    if (!it->second.lent && now - it->second.last_use >= kIdleLimit) EndLocked(it, ended);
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
  return entries_.size();
}

}  // namespace velmora
