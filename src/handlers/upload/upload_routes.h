// The object-storage upload route of the "korvel/" handler.
#pragma once

#include "handlers/files/file_jobs.h"
#include "handlers/upload/oss_upload_job.h"
#include "jobs/route_table.h"

namespace velmora {

inline const RouteTable<FileJobContext>& UploadRoutes() {
  static const RouteTable<FileJobContext> kRoutes = {
      {"korvel/oss/upload", &MakeJobWith<OssUploadJob>},
  };
  return kRoutes;
}

}  // namespace velmora
