#include "engines/excel/workbook.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/regular_file.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/xls_workbook.h"
#include "engines/excel/xlsx_workbook.h"

namespace velmora::excel {

std::optional<size_t> Workbook::FindSheet(const std::string& name) const {
  for (size_t i = 0; i < sheet_names_.size(); ++i)
    if (sheet_names_[i] == name) return i;
  return std::nullopt;
}

std::unique_ptr<Workbook> OpenWorkbook(const std::string& path, const WorkbookOptions& options) {
  if (path.empty()) throw ExcelError("no workbook file name given");
  // Only a regular file: a FIFO would block the reader, a device never end.
  const RegularFile file = OpenRegularFile(path);
  if (file.fd.get() < 0) throw ExcelError("cannot open workbook " + path + ": " + file.why);
  unsigned char head[8] = {};
  ssize_t got = 0;
  do {
    got = ::pread(file.fd.get(), head, sizeof head, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw ExcelError("cannot read workbook " + path + ": " + std::strerror(errno));
  static const unsigned char kZip[4] = {'P', 'K', 3, 4};
  static const unsigned char kCfb[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (got >= 4 && std::memcmp(head, kZip, 4) == 0) return std::make_unique<XlsxWorkbook>(path);
  if ((got >= 8 && std::memcmp(head, kCfb, 8) == 0) || (got >= 4 && XlsWorkbook::IsBareBiff(head)))
    return std::make_unique<XlsWorkbook>(path, options);
  throw ExcelError("not an Excel workbook (.xlsx or .xls): " + path);
}

}  // namespace velmora::excel
