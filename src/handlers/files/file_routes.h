// The file and system routes of the "korvel/" handler. The dialog and the program
// start run on the UI thread.
#pragma once

#include "handlers/files/file_jobs.h"
#include "jobs/route_table.h"

namespace velmora {

inline const RouteTable<FileJobContext>& FileRoutes() {
  static const RouteTable<FileJobContext> kRoutes = {
      {"korvel/unzip", &MakeJobWith<UnzipLoadJob>},
      {"korvel/dir/del", &MakeJob<DirDeleteJob>},
      {"korvel/txt/load", &MakeJob<TextLoadJob>},
      {"korvel/dir/select", &MakeJob<SelectDirJob>, RouteThread::kUi},
      {"korvel/getFileList", &MakeJob<FileListJob>},
      {"korvel/getCurrentPath", &MakeJobWith<CurrentPathJob>},
      {"korvel/run", &MakeJobWith<RunProgramJob>, RouteThread::kUi},
      {"korvel/userConfig/get", &MakeJobWith<GetUserConfigJob>},
      {"korvel/userConfig/set", &MakeJobWith<SetUserConfigJob>},
  };
  return kRoutes;
}

}  // namespace velmora
