// The .xls reader: BIFF8 records of the "Workbook" stream of a compound file. The globals
// (shared strings, formats, cell formats, date system, sheet list) are read on opening;
// a sheet's cell records are walked on every ReadSheet. Holds the stream's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/excel/workbook.h"

namespace velmora::excel {

class XlsWorkbook : public Workbook {
 public:
  // Throws ExcelError when the file is not a readable BIFF8 workbook.
  explicit XlsWorkbook(const std::string& path);

  void ReadSheet(size_t index, CellSink& sink) const override;
  size_t EstimateCells(size_t index) const override;

 private:
  void ReadGlobals();

  std::vector<uint8_t> stream_;
  std::vector<size_t> sheetOffsets_;  // parallel to sheetNames_
  std::vector<uint8_t> xfIsDate_;
  std::string sstText_;
  std::vector<std::string_view> sst_;
};

}  // namespace velmora::excel
