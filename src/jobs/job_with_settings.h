// Jobs that work with settings their handler was given when it was made (folders,
// driver names, time limits). The handler keeps the settings and hands each job it
// makes a shared reference, so nothing process-wide has to be set before a query
// runs and two handlers with different settings do not disturb each other.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "jobs/query_job.h"

namespace velmora {

// Base is a job class with the usual constructor; the settings are read-only and
// shared with the handler (and every other job it made), never copied per job.
template <class Base, class Settings>
class JobWithSettings : public Base {
 public:
  JobWithSettings(int64_t query_id, QueryCallbackPtr callback, bool run_in_main_thread, bool persistent,
                  std::shared_ptr<const Settings> settings)
      : Base(query_id, std::move(callback), run_in_main_thread, persistent), settings_(std::move(settings)) {}

 protected:
  const Settings& JobSettings() const { return *settings_; }
  // For work that outlives the job (a dialog's answer).
  const std::shared_ptr<const Settings>& SharedJobSettings() const { return settings_; }

 private:
  std::shared_ptr<const Settings> settings_;
};

}  // namespace velmora
