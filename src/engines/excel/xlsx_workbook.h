// The .xlsx reader: a zip package whose workbook, relationships, shared strings, styles
// and sheets are parsed as streams. The shared strings and the cell formats' date flags
// are kept for the life of the object; sheets are parsed anew on every ReadSheet, by an
// XlsxSheetParser (xlsx_sheet_parser.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/excel/workbook.h"
#include "engines/excel/zip_archive.h"

namespace velmora::excel {

class XlsxWorkbook : public Workbook {
 public:
  // Throws ExcelError when the package is not a readable workbook.
  explicit XlsxWorkbook(const std::string& path);

  void ReadSheet(size_t index, CellSink& sink) const override;
  size_t EstimateCells(size_t index) const override;

 private:
  struct Relation {
    std::string id, type, target;  // target resolved to a part name
  };
  std::vector<Relation> ReadRelations(const std::string& part) const;
  void ReadWorkbook(const std::string& part, const std::vector<Relation>& rels);
  void ReadStyles(const std::string& part);
  void ReadSharedStrings(const std::string& part);

  ZipArchive zip_;
  std::vector<std::string> sheet_parts_;  // parallel to sheetNames_
  std::vector<uint8_t> xf_is_date_;       // cell format index -> shows a date
  std::string sst_text_;                  // all shared strings, back to back
  std::vector<std::string_view> sst_;
};

}  // namespace velmora::excel
