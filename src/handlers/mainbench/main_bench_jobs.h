// The jobs of the "mainbench/..." routes: the window's state and its commands. They
// work on the window they are given (not owned: it outlives the router's use of it)
// and answer at once.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "handlers/mainbench/main_bench_window.h"
#include "jobs/query_job.h"

namespace velmora {

// Base of the bench jobs: accepts any request (the routes read no data).
class BenchJob : public QueryJob {
 public:
  BenchJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
           MainBenchWindow* window)
      : QueryJob(query_id, std::move(callback), run_in_main_thread, persistent), window_(window) {}
  Status Parse(const std::string&) override { return Status::Ok(); }

 protected:
  MainBenchWindow& Window() const { return *window_; }

 private:
  MainBenchWindow* window_;
};

// "mainbench/state": {"windowstate": "min" | "max" | "normal"}.
class BenchStateJob final : public BenchJob {
 public:
  using BenchJob::BenchJob;
  void Execute() override;
};

// A window command; answers "".
template <void (*Command)(MainBenchWindow&)>
class BenchCommandJob final : public BenchJob {
 public:
  using BenchJob::BenchJob;
  void Execute() override {
    Command(Window());
    CallBack()->Success("");
  }
};

// The commands. Toggle restores a maximised window and maximises any other.
void CloseBench(MainBenchWindow& window);
void MinimizeBench(MainBenchWindow& window);
void MaximizeBench(MainBenchWindow& window);
void ToggleBench(MainBenchWindow& window);
void MoveBench(MainBenchWindow& window);

}  // namespace velmora
