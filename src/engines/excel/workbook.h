// A workbook opened for reading: its worksheets by name and position, and a streaming read
// of one sheet's cells. OpenWorkbook tells .xlsx (zip package) from .xls (a compound file
// holding BIFF8 or BIFF5/7, or a bare BIFF2-4 worksheet) by the file's content, not its name. The workbook
// holds the file's shared strings and number formats; a sheet's cells are never held as a whole.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engines/excel/cell.h"

namespace velmora::excel {

// Reading settings that come from the program's configuration.
struct WorkbookOptions {
  // Windows code page of the 8-bit text of an Excel 2.x-95 workbook that names none
  // (no CODEPAGE record); the configured one, else 936 (our users' Windows).
  uint32_t fallback_code_page = 936;
};

class Workbook {
 public:
  virtual ~Workbook() = default;

  const std::vector<std::string>& SheetNames() const { return sheet_names_; }
  // Exact comparison; no value when absent.
  std::optional<size_t> FindSheet(const std::string& name) const;
  bool Date1904() const { return date1904_; }

  // Hands every cell of the sheet at `index` (zero-based) to the sink, in file order.
  // Throws ExcelError for a position without a sheet or a damaged sheet.
  virtual void ReadSheet(size_t index, CellSink& sink) const = 0;
  // A rough upper estimate of the sheet's cell count, so readers can size their storage
  // once (0 when unknown).
  virtual size_t EstimateCells(size_t /*index*/) const { return 0; }

 protected:
  std::vector<std::string> sheet_names_;
  bool date1904_ = false;
};

// Throws ExcelError when the file is missing, unreadable or not a workbook.
std::unique_ptr<Workbook> OpenWorkbook(const std::string& path, const WorkbookOptions& options = {});

}  // namespace velmora::excel
