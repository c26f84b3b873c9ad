// "korvel/oss/upload": uploads a local archive with the grant the web service signed
// (see engines/oss/oss_upload.h). {"code":"200"} on success; otherwise the HTTP status
// (or -1 without an answer) as failure code with "上传失败".
#pragma once

#include "handlers/files/file_jobs.h"
#include "jobs/job_with_settings.h"
#include "jobs/query_job.h"

namespace velmora {

// Certificate checks and time limits come from the handler's FileJobContext.
class OssUploadJob final : public JobWithSettings<DataJob, FileJobContext> {
 public:
  using JobWithSettings::JobWithSettings;
  // Refuses (9999, naming what is missing) without "filename" or a "body" object.
  Status Parse(const std::string& request) override;
  void Execute() override;
};

}  // namespace velmora
