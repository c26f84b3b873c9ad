// A query job: one routed query's work, run by a JobWorker on the thread pool (or on the
// UI thread). Subclasses override Parse (fill the job from the request text) and
// Execute (do the work and answer through CallBack()). The pool (or the worker, for a
// UI-thread job) owns a posted job and destroys it after its execution; destruction
// unregisters it from its worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/answer_codes.h"
#include "common/json_text.h"
#include "common/status.h"
#include "common/stop_signal.h"
#include "jobs/thread_pool.h"
#include "router/query_router.h"

namespace velmora {

class JobWorker;
struct BoundRoute;
struct JobRequest;
struct JobTable;

class QueryJob {
 public:
  // Every job class has this constructor (JobHandler creates jobs through it).
  QueryJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent);
  virtual ~QueryJob();
  QueryJob(const QueryJob&) = delete;
  QueryJob& operator=(const QueryJob&) = delete;

  // The job's work; answers through CallBack(). Runs once.
  virtual void Execute() {}
  // Fills the job from the request text. A failure refuses the request: the query is
  // answered with it (AnswerFailure) and the job never runs. The base refuses every
  // request (9999 "missing request data").
  virtual Status Parse(const std::string& request);
  // True for a job of a route that runs inline (RouteThread::kInline): the worker runs
  // it on the posting (UI) thread instead of handing it to a pool thread, which would
  // cost two thread hand-offs for microseconds of work. Its answer still reaches the
  // page through a posted task, like every answer.
  virtual bool RunsInline() const { return runs_inline_; }

  int64_t QueryId() const { return query_id_; }
  const QueryCallbackPtr& CallBack() const { return callback_; }
  bool Persistent() const { return persistent_; }
  bool RunInMainThread() const { return run_in_main_thread_; }
  JobHandle Handle() const { return handle_; }
  // The worker tracking the job (null until posted, and once the worker is gone).
  JobWorker* Worker() const { return worker_.load(); }

  // Meaningful only inside Execute: the current execution's cancelled flag (also true
  // while the pool shuts down); false otherwise. Setting outside Execute does nothing.
  bool IsCanceled() const;
  void SetCanceled(bool canceled);
  // Inside Execute: the current execution's stop signal, stopped when the query is
  // cancelled or the pool shuts down (null outside Execute). Handed to engines so the
  // cancel reaches the work itself.
  StopSignalPtr JobStopSignal() const;

  // The pool's entry point: runs Execute with the execution record set. An exception
  // escaping Execute is answered as a failure (9999, its message) unless cancelled.
  void RunOnPool(JobExecution& execution);

 private:
  friend class JobWorker;
  friend void PostRouteJob(JobWorker& worker, const BoundRoute& route, const std::string& request,
                           JobRequest query);
  void Detach();

  bool persistent_;
  int64_t query_id_;
  QueryCallbackPtr callback_;
  std::atomic<JobWorker*> worker_{nullptr};
  std::shared_ptr<JobTable> table_;  // the table tracking the job, set once when posted
  bool run_in_main_thread_;
  JobHandle handle_ = 0;
  JobExecution* pool_job_ = nullptr;  // only while Execute runs, only read by that thread
  bool runs_inline_ = false;          // set from the route before the job is posted
};

// The usual job: keeps the JSON data of the request ("path?{...}") in data_. Parse
// stores it and accepts even when there is none; a job that needs its data overrides
// Parse and refuses when data_ is empty.
class DataJob : public QueryJob {
 public:
  using QueryJob::QueryJob;
  Status Parse(const std::string& request) override;

 protected:
  std::optional<Json> data_;
};

}  // namespace velmora
