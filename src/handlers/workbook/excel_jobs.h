// The jobs of the database handler's workbook routes: picking workbook files
// ("korvel/excel/select", a dialog on the main thread), one sheet of the import template
// ("korvel/excel/load") and any sheet as a grid of texts ("korvel/commonExcelLoad").
// The readers behind them live in engines/excel.
#pragma once

#include <string>
#include <vector>

#include "engines/excel/workbook.h"
#include "jobs/job_with_settings.h"
#include "jobs/query_job.h"

namespace velmora {

// A data job that refuses (9999 "The request has no data") a request without data.
class ExcelDataJob : public DataJob {
 public:
  using DataJob::DataJob;
  Status Parse(const std::string& request) override;
};

// "korvel/excel/select" (main thread): {"filter"} -> {"Files": [{"db", "file"}], "Count"};
// 8888 with an empty message when the dialog is cancelled.
class ExcelSelectFileJob final : public ExcelDataJob {
 public:
  using ExcelDataJob::ExcelDataJob;
  void Execute() override;
};

// The answer of "korvel/excel/select" for the chosen files (full paths, dialog order).
std::string ExcelSelectAnswer(const std::vector<std::string>& files);

// The two reading jobs take the handler's reader settings (the code page of workbooks
// that name none) when they are made.

// "korvel/excel/load": {"FileName", "SheetName"} -> the sheet's body; 9999 with the
// reader's message, or "Excel文件读取异常" for any other error.
class ExcelLoadJob final : public JobWithSettings<ExcelDataJob, excel::WorkbookOptions> {
 public:
  using JobWithSettings::JobWithSettings;
  void Execute() override;
};

// "korvel/commonExcelLoad": {"FileName", "MaxRows", "MaxCols", "AllowFirstColNull",
// "SheetIndex"} -> array of rows of cell texts; 9999 with the reader's message.
class CommonExcelLoadJob final : public JobWithSettings<ExcelDataJob, excel::WorkbookOptions> {
 public:
  using JobWithSettings::JobWithSettings;
  Status Parse(const std::string& request) override;
  void Execute() override;
};

}  // namespace velmora
