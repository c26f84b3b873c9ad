// The workbook routes of the "korvel/" handler; the file dialog runs on the UI thread.
#pragma once

#include "engines/excel/workbook.h"
#include "handlers/workbook/excel_jobs.h"
#include "jobs/route_table.h"

namespace velmora {

inline const RouteTable<excel::WorkbookOptions>& WorkbookRoutes() {
  static const RouteTable<excel::WorkbookOptions> kRoutes = {
      {"korvel/excel/select", &MakeJob<ExcelSelectFileJob>, RouteThread::kUi},
      {"korvel/excel/load", &MakeJobWith<ExcelLoadJob>},
      {"korvel/commonExcelLoad", &MakeJobWith<CommonExcelLoadJob>},
  };
  return kRoutes;
}

}  // namespace velmora
