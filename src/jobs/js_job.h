// A query job: one routed query's work, run by a TJsWorker on the thread pool (or on the
// UI thread). Subclasses override Parse (fill the job from the request text) and
// Execute (do the work and answer through CallBack()). The pool owns a posted job and
// destroys it after its last execution; destruction unregisters it from its worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/json_text.h"
#include "common/stop_signal.h"
#include "jobs/thread_pool.h"
#include "router/message_router_browser_side.h"

namespace velmora {

class TJsWorker;
struct TJobTable;

class TJsJob {
 public:
  // Every job class has this constructor (TJsHanderBase creates jobs through it).
  TJsJob(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent);
  virtual ~TJsJob();
  TJsJob(const TJsJob&) = delete;
  TJsJob& operator=(const TJsJob&) = delete;

  // The job's work; answers through CallBack(). Runs once per execution.
  virtual void Execute() {}
  // Fills the job from the request text; false = the job cannot run. A refusing job may
  // set its failure text with SetParseFailure (default 9999 "missing request data").
  virtual bool Parse(const std::string& request);
  // True for a job that only reads what is fixed at start-up and answers at once: the
  // worker runs it on the posting (UI) thread instead of handing it to a pool thread,
  // which would cost two thread hand-offs for microseconds of work. Its answer still
  // reaches the page through a posted task, like every answer.
  virtual bool RunsInline() const { return false; }

  int64_t Query_id() const { return FQuery_id; }
  const CallBackPtr& CallBack() const { return FCallBack; }
  bool Persistent() const { return FPersistent; }
  bool RunInMainThread() const { return FRunInMainThread; }
  JobHandle Handle() const { return FHandle; }
  // The worker tracking the job (null until posted, and once the worker is gone).
  TJsWorker* Worker() const { return FWorker.load(); }

  // Meaningful only inside Execute: the current execution's cancelled flag (also true
  // while the pool shuts down); false otherwise. Setting outside Execute does nothing.
  bool IsCanceled() const;
  void SetCanceled(bool canceled);
  // Inside Execute: the current execution's stop signal, stopped when the query is
  // cancelled or the pool shuts down (null outside Execute). Handed to engines so the
  // cancel reaches the work itself.
  TStopSignalPtr StopSignal() const;
  // Inside Execute: the payload of the signal that woke the job; null otherwise.
  std::shared_ptr<void> SignalData() const;

  int ParseFailureCode() const { return FParseFailureCode; }
  const std::string& ParseFailureMessage() const { return FParseFailureMessage; }

  // The pool's entry point: runs Execute with the execution record set. An exception
  // escaping Execute is answered as a failure (9999, its message) unless cancelled.
  void RunOnPool(JobExecution& execution);

 protected:
  void SetParseFailure(int code, std::string message);

 private:
  friend class TJsWorker;
  void Detach();

  bool FPersistent;
  int64_t FQuery_id;
  CallBackPtr FCallBack;
  std::atomic<TJsWorker*> FWorker{nullptr};
  std::shared_ptr<TJobTable> FTable;  // the table tracking the job, set once when posted
  bool FRunInMainThread;
  JobHandle FHandle = 0;
  JobExecution* FQJob = nullptr;  // only while Execute runs, only read by that thread
  int FParseFailureCode = 9999;
  std::string FParseFailureMessage = "missing request data";
};

// The usual job: keeps the JSON data of the request ("path?{...}") in FData. Parse
// stores it and accepts even when there is none; a job that needs its data overrides
// Parse and refuses when FData is empty.
class TJsDataJob : public TJsJob {
 public:
  using TJsJob::TJsJob;
  bool Parse(const std::string& request) override;

 protected:
  std::optional<Json> FData;
};

}  // namespace velmora
