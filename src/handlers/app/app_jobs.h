// The jobs of the app routes. Each keeps the request's JSON part (TJsDataJob) and reads
// the program facts it was made with; none touches a window. The three that only read
// the facts run inline on the UI thread; opening an address may block and stays pooled.
#pragma once

#include <memory>

#include "handlers/app/app_facts.h"
#include "jobs/js_job.h"

namespace velmora {

// Base of the app jobs: the shared, read-only facts.
class TJsAppJob : public TJsDataJob {
 public:
  TJsAppJob(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent,
            std::shared_ptr<const AppFacts> facts)
      : TJsDataJob(query_id, std::move(callback), run_in_main_thread, persistent), FFacts(std::move(facts)) {}

 protected:
  std::shared_ptr<const AppFacts> FFacts;
};

// "app/productname": {"productname": <product name>}.
class TJsProductName final : public TJsAppJob {
 public:
  using TJsAppJob::TJsAppJob;
  void Execute() override;
  bool RunsInline() const override { return true; }
};

// "app/accountParam": {"accountParam": <value or null>}.
class TJsAccountParam final : public TJsAppJob {
 public:
  using TJsAppJob::TJsAppJob;
  void Execute() override;
  bool RunsInline() const override { return true; }
};

// "app/openurl": opens {"url"} with the default handler and answers "". Without a JSON
// part the job refuses (9999) so the page is not left waiting; so it does for a target
// OpenTargetRefusal turns down (nothing is opened).
class TJsOpenUrl final : public TJsAppJob {
 public:
  TJsOpenUrl(int64_t query_id, CallBackPtr callback, bool run_in_main_thread, bool persistent,
             std::shared_ptr<const AppFacts> facts, UrlOpener opener)
      : TJsAppJob(query_id, std::move(callback), run_in_main_thread, persistent, std::move(facts)),
        FOpener(std::move(opener)) {}
  bool Parse(const std::string& request) override;
  void Execute() override;

 private:
  UrlOpener FOpener;
};

// "app/pathparam": {"exePath", "winPath", "sysPath"}.
class TJsPathParam final : public TJsAppJob {
 public:
  using TJsAppJob::TJsAppJob;
  void Execute() override;
  bool RunsInline() const override { return true; }
};

}  // namespace velmora
