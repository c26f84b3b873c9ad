// The jobs of the app routes. Each keeps the request's JSON part (DataJob) and reads
// the program facts it was made with; none touches a window. The three that only read
// the facts run inline on the UI thread; opening an address may block and stays pooled.
#pragma once

#include <memory>

#include "handlers/app/app_facts.h"
#include "jobs/query_job.h"

namespace velmora {

// Base of the app jobs: the shared, read-only facts.
class AppDataJob : public DataJob {
 public:
  AppDataJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
            std::shared_ptr<const AppFacts> facts)
      : DataJob(query_id, std::move(callback), run_in_main_thread, persistent), facts_(std::move(facts)) {}

 protected:
  std::shared_ptr<const AppFacts> facts_;
};

// "app/productname": {"productname": <product name>}.
class ProductNameJob final : public AppDataJob {
 public:
  using AppDataJob::AppDataJob;
  void Execute() override;
  bool RunsInline() const override { return true; }
};

// "app/accountParam": {"accountParam": <value or null>}.
class AccountParamJob final : public AppDataJob {
 public:
  using AppDataJob::AppDataJob;
  void Execute() override;
  bool RunsInline() const override { return true; }
};

// "app/openurl": opens {"url"} with the default handler and answers "". Without a JSON
// part the job refuses (9999) so the page is not left waiting; so it does for a target
// CheckOpenTarget turns down (nothing is opened).
class OpenUrlJob final : public AppDataJob {
 public:
  OpenUrlJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
             std::shared_ptr<const AppFacts> facts, UrlOpener opener)
      : AppDataJob(query_id, std::move(callback), run_in_main_thread, persistent, std::move(facts)),
        opener_(std::move(opener)) {}
  bool Parse(const std::string& request) override;
  void Execute() override;

 private:
  UrlOpener opener_;
};

// "app/pathparam": {"exePath", "winPath", "sysPath"}.
class PathParamJob final : public AppDataJob {
 public:
  using AppDataJob::AppDataJob;
  void Execute() override;
  bool RunsInline() const override { return true; }
};

}  // namespace velmora
