// The import template reader: one of the template's five sheets ("账簿信息", "科目余额表",
// "辅助信息", "辅助余额表", "凭证") checked and converted by its fixed column layout into a
// sheet result {"header": {"success", "message"}, "body": rows}. Owns its workbook.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/json_text.h"
#include "common/status.h"
#include "common/stop_signal.h"
#include "engines/excel/workbook.h"

namespace velmora::excel {

class SheetGrid;

class TemplateWorkbookReader {
 public:
  explicit TemplateWorkbookReader(WorkbookOptions options = {});
  ~TemplateWorkbookReader();
  TemplateWorkbookReader(const TemplateWorkbookReader&) = delete;
  TemplateWorkbookReader& operator=(const TemplateWorkbookReader&) = delete;

  // Reads the workbook; the failure when it cannot.
  Status SetFileName(const std::string& path);
  // When stop is stopped, a sheet being read ends between rows (a failed sheet result).
  void SetStopSignal(StopSignalPtr stop) { stop_ = std::move(stop); }
  void SetSheetName(const std::string& name) { sheet_name_ = name; }

  // The sheet result for the sheet name. InvalidInput for a name outside the five,
  // without a workbook, or when "账簿信息" is missing or cannot be read.
  Result<Json> LoadData() const;

  // Tests of the template's texts, shared with the tests.
  static bool CheckCodeStructure(const std::string& text);
  static long long ParseCount(const std::string& part);
  static double ParseAmount(const std::string& text);

 private:
  enum class ColumnType { kText, kAmount };
  // The sheet result, no value for a name outside the five; throws ExcelError.
  std::optional<Json> LoadSheet() const;
  Json LoadLedgerInfo() const;
  Json ReadSheet(const std::vector<ColumnType>& types, const std::vector<uint32_t>& keys) const;
  void LoadGrid(const std::string& sheet, SheetGrid& grid) const;

  WorkbookOptions options_;
  std::unique_ptr<Workbook> workbook_;
  StopSignalPtr stop_;
  std::string sheet_name_;
};

}  // namespace velmora::excel
