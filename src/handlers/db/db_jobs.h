// The jobs of the database routes: connection test, first row, all rows, column list,
// and the Kingdee Mini account-set picker. Each query job builds its own engine
// (DbSession + RowExtract), uses it once and frees it.
#pragma once

#include "common/answer_codes.h"
#include "engines/db/db_engine_settings.h"
#include "engines/db/row_extract.h"
#include "handlers/files/file_jobs.h"
#include "jobs/job_with_settings.h"
#include "jobs/query_job.h"

#include <string>
#include <vector>

namespace velmora {

inline constexpr const char* kDbConnectFailedText = "连接失败,请检查密码或IP地址是否输入正确";

// Base of the database query jobs: the request's "connection" and "sql". The handler
// gives each job the database engine's settings when it makes it. The engine reports failures
// as false or empty results with a message; the jobs turn them into answer codes.
class DbJob : public JobWithSettings<DataJob, db::DbEngineSettings> {
 public:
  using JobWithSettings::JobWithSettings;

 protected:
  // The request's connection description as it holds it (an object, or a string with
  // its text); null when absent or null. Parsed once, by the engine that connects.
  const Json* ConnectionDescription() const;
  // Whether the page left the description out: absent, null or "" (and, with
  // empty_object_too, an empty object or "{}").
  bool ConnectionMissing(bool empty_object_too) const;
  std::string Sql() const;
  // The statement, once a connection description and a statement are both there; else
  // the query is answered with what is missing and the result is empty.
  std::string SqlOrAnswerWhatIsMissing();
  // Connects through extract with the request's description. On failure answers the
  // query (unless cancelled): 1001 with the failure text when the engine said why,
  // else 1000 kDbConnectFailedText; false then.
  bool ConnectOrAnswer(db::RowExtract& extract);
  // Runs the rows query of a get/all route with the selection kind.
  void AnswerRows(const char* select_type);
};

// "korvel/database/test": {"connection"} -> "" or 1000 / 1001.
class DbTestJob final : public DbJob {
 public:
  using DbJob::DbJob;
  void Execute() override;
};

// "korvel/database/get": {"connection", "sql"} -> [[first row]] or [].
class DbGetJob final : public DbJob {
 public:
  using DbJob::DbJob;
  void Execute() override;
};

// "korvel/database/all": {"connection", "sql"} -> [[row], ...].
class DbAllJob final : public DbJob {
 public:
  using DbJob::DbJob;
  void Execute() override;
};

// "korvel/database/define": {"connection", "sql"} -> [{"fieldName", "dataType"}, ...].
class DbDefineJob final : public DbJob {
 public:
  using DbJob::DbJob;
  void Execute() override;
};

// "korvel/database/select_file" (main thread): an open-file dialog for account-set
// databases; the answer names the workgroup file copied into the work folder.
class DbSelectFileJob final : public JobWithSettings<DataJob, FileJobContext> {
 public:
  using JobWithSettings::JobWithSettings;
  void Execute() override;
};

// What select_file answers once files are chosen: makes <work root>/KingdeeMini/,
// copies <program folder>/engine/KingdeeMini/System.mda there when it is missing there,
// and gives {"Files": [{"db", "file"}...], "Count", "SystemDB"}.
std::string KingdeeMiniAnswer(const std::vector<std::string>& files, const std::string& program_dir,
                              const std::string& work_root);

}  // namespace velmora
