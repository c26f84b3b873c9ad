// The jobs of the app routes. Each keeps the request's JSON part (DataJob) and reads
// the program facts it was made with; only the QR-login job opens a window (the
// host's). The route table (app_routes.h) says where each runs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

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
};

// "app/accountParam": {"accountParam": <value or null>}.
class AccountParamJob final : public AppDataJob {
 public:
  using AppDataJob::AppDataJob;
  void Execute() override;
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
  Status Parse(const std::string& request) override;
  void Execute() override;

 private:
  UrlOpener opener_;
};

// "app/pathparam": {"exePath", "winPath", "sysPath"}.
class PathParamJob final : public AppDataJob {
 public:
  using AppDataJob::AppDataJob;
  void Execute() override;
};

// "app/openqrlogin" (UI thread): hands the request to the QR-login window, which answers.
// Refused (9999) without a JSON object with a non-empty "host", or without a window.
class QrLoginJob final : public DataJob {
 public:
  QrLoginJob(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
             QrLoginOpener opener)
      : DataJob(query_id, std::move(callback), run_in_main_thread, persistent), opener_(std::move(opener)) {}
  Status Parse(const std::string& request) override;
  void Execute() override { opener_(*data_, CallBack()); }

 private:
  QrLoginOpener opener_;
};

}  // namespace velmora
