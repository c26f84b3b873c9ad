// TJsDbHandler: the query handler of the "korvel/..." routes (databases, workbooks,
// files, settings, upload). Each route makes its job class; the table below is the
// whole routing, matched exactly (letter case included) in its order.
#pragma once

#include "engines/db/connection_params.h"
#include "jobs/js_handler_base.h"

#include <string>
#include <vector>

namespace velmora {

class TJsDbHandler : public TJsHanderBase {
 public:
  struct TRoute {
    const char* path;
    JobFactory job;
    bool main_thread;  // shows a dialog or starts a program
  };

  explicit TJsDbHandler(db::TOdbcDriverNames drivers = {}, ThreadPool& pool = ThreadPool::Shared());

  bool OnQuery(const BrowserPtr& browser, const FramePtr& frame, int64_t query_id, const std::string& request,
               bool persistent, const CallBackPtr& callback) override;

  // The route table, in matching order.
  static const std::vector<TRoute>& Routes();
};

// The ODBC driver names of "app.config" ("odbc.drivers": {"MySQL", "MSSQL", "Ora"}),
// the Debian packages' names where a member is missing, and "access.jet3CodePage"
// (a number or numeric text; 936 when missing or not a code page number).
db::TOdbcDriverNames OdbcDriverNamesFromConfig(const Json& config);

}  // namespace velmora
