// XlsSheetParser: reads the cell records of one .xls worksheet substream and hands each
// cell to a sink. One parser per ReadSheet call; it owns the state of the walk (the cell
// being built, a FORMULA waiting for its STRING record, embedded chart depth) and reads
// the workbook's globals through XlsSheetSource, which the workbook owns and keeps alive.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engines/excel/cell.h"
#include "engines/excel/code_page.h"
#include "engines/excel/xls_records.h"

namespace velmora::excel {

// What a sheet's cells are read against: the workbook's stream and globals.
struct XlsSheetSource {
  const std::vector<uint8_t>& stream;
  int biff;                                  // 2, 3, 4, 5 or 8
  const CodePage* code_page;                 // BIFF2-7 8-bit text; null for BIFF8
  const std::vector<uint8_t>& xf_is_date;    // cell format index -> shows a date
  const std::vector<std::string_view>& sst;  // BIFF8 shared strings
};

class XlsSheetParser {
 public:
  // Neither the source nor the sink is owned.
  XlsSheetParser(const XlsSheetSource& source, const std::string& sheet_name, CellSink& sink);

  // Reads from the sheet's BOF record at `offset` to its EOF. Throws ExcelError for a
  // damaged sheet.
  void Parse(size_t offset);

 private:
  // The record's type as the BIFF5-8 cell records number it; sets where its value starts.
  uint16_t CellRecordType(uint16_t type);
  void OnRecord(uint16_t type, const biff::Record& r, biff::RecordCursor& cur);
  void OnNumberRecord(uint16_t type, const biff::Record& r);
  void OnTextRecord(uint16_t type, const biff::Record& r, biff::RecordCursor& cur);
  // MULRK and MULBLANK: a row, a first column, then one entry a cell.
  void OnRun(const biff::Record& r, size_t entry_size);
  void OnLabel(const biff::Record& r);
  void OnBoolErr(const biff::Record& r);
  void OnFormula(const biff::Record& r);
  void OnString(const biff::Record& r, biff::RecordCursor& cur);
  // A FORMULA whose STRING record never came: its cached result is unknown.
  void FlushPendingString();

  // Starts a cell from a record's row, column and cell format (or BIFF2 cell attribute).
  void Begin(const uint8_t* p);
  // Starts one cell of a MULRK or MULBLANK record.
  void BeginRun(uint16_t row, uint32_t col, uint16_t xf);
  void EmitNumber(double v, CellKind kind);
  void EmitText(std::string_view text, CellKind kind, bool stable);
  // A BIFF2-7 label: its 8-bit string (1-byte length in BIFF2, else 2) at p, into scratch_.
  void ByteLabel(const uint8_t* p, size_t avail);
  [[noreturn]] void TooShort() const;

  const XlsSheetSource& source_;
  const std::string& sheet_name_;
  CellSink& sink_;
  Cell cell_;
  std::string scratch_;
  // Where a cell record's value starts: after row, column and the cell format index, or
  // BIFF2's 3-byte cell attribute (whose second byte holds the number format).
  size_t value_at_ = 6;
  bool pending_string_ = false;  // a FORMULA whose string result follows in a STRING record
  Cell pending_;
  int nested_ = 0;  // embedded chart substreams
};

}  // namespace velmora::excel
