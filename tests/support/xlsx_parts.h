// Test helper: writes small .xlsx packages part by part with libzip, so a test can put
// exactly the XML it needs into a workbook (phonetic runs, escapes, the 1904 flag...).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace velmora::excel::testing {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Writes the parts into a zip file at path.
void WriteZip(const std::string& path, const Parts& parts);

struct XlsxLayout {
  std::vector<std::pair<std::string, std::string>> sheets;  // name, the <sheetData> content
  std::string shared_strings;                               // the <sst> content; none when empty
  std::string num_fmts;                                     // <numFmt> elements
  std::vector<int> cell_formats{0};                         // numFmtId of each cellXfs entry
  bool date1904 = false;
};

// The parts of a workbook built from the layout.
Parts XlsxParts(const XlsxLayout& layout);
void WriteXlsx(const std::string& path, const XlsxLayout& layout);

// The folder of the committed fixtures.
std::string FixturePath(const std::string& name);

}  // namespace velmora::excel::testing
