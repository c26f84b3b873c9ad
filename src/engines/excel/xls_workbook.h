// The .xls reader: the records of an Excel 2.x to 2003 workbook. BIFF8 (97-2003) and
// BIFF5/7 (5.0 and 95) live in a compound file's "Workbook" or "Book" stream, with several
// sheets; BIFF2, BIFF3 and BIFF4 (2.x to 4.0) worksheets are the bare record stream of one
// sheet, named after the file. The globals (shared strings, formats, cell formats, date
// system, code page, sheet list) are read on opening; a sheet's cell records are walked on
// every ReadSheet by an XlsSheetParser (xls_sheet_parser.h). Holds the stream's bytes and,
// before BIFF8, the code page's converter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engines/excel/code_page.h"
#include "engines/excel/workbook.h"
#include "engines/excel/xls_records.h"

namespace velmora::excel {

class XlsWorkbook : public Workbook {
 public:
  // Throws ExcelError when the file is not a readable Excel workbook.
  XlsWorkbook(const std::string& path, const WorkbookOptions& options = {});
  ~XlsWorkbook() override;

  // The first bytes of a file (at least 4) open a BIFF2-4 record stream.
  static bool IsBareBiff(const unsigned char* head);

  // 2, 3, 4, 5 (5.0 and 95 alike) or 8.
  int BiffVersion() const { return biff_; }
  // The code page 8-bit text is read in (0 for BIFF8, whose text is Unicode).
  uint32_t CodePageNumber() const { return code_page_ ? code_page_->Number() : 0; }

  void ReadSheet(size_t index, CellSink& sink) const override;
  size_t EstimateCells(size_t index) const override;

 private:
  struct PendingGlobals;
  // The globals substream, from its BOF to its EOF; each step below reads one kind of record.
  void ReadGlobals(const std::string& path, const WorkbookOptions& options);
  void ReadBof(const biff::Record& r, const std::string& path);
  void ReadGlobalRecord(const biff::Record& r, biff::RecordCursor& cur, PendingGlobals& pending);
  void ReadFormat(const biff::Record& r, PendingGlobals& pending);
  void ReadBoundSheet(const biff::Record& r, PendingGlobals& pending) const;
  void ReadSst(const biff::Record& r, biff::RecordCursor& cur);
  // Decodes the 8-bit texts and settles the date flags and the sheet list.
  void FinishGlobals(PendingGlobals& pending, const std::string& path, const WorkbookOptions& options);

  int biff_ = 8;
  std::unique_ptr<CodePage> code_page_;
  std::vector<uint8_t> stream_;
  std::vector<size_t> sheet_offsets_;  // parallel to sheetNames_
  std::vector<uint8_t> xf_is_date_;    // BIFF2: by the cells' own format index
  std::string sst_text_;
  std::vector<std::string_view> sst_;
};

}  // namespace velmora::excel
