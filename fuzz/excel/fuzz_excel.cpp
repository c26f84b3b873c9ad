// Workbook bytes through OpenWorkbook and a full read of every sheet. OpenWorkbook tells
// the formats apart by content, so fuzz_xlsx and fuzz_xls differ only in their corpora.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engines/excel/cell.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/workbook.h"

namespace {

class TouchSink : public velmora::excel::CellSink {
 public:
  void OnCell(const velmora::excel::Cell& cell) override {
    // Reads every byte of the text so a dangling view shows up under ASan.
    for (char c : cell.text) sum_ += static_cast<unsigned char>(c);
    sum_ += cell.row + cell.col;
  }
  size_t sum_ = 0;
};

const std::string& InputPath() {
  static const std::string path = "/tmp/velmora_fuzz_excel_" + std::to_string(getpid());
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* f = std::fopen(InputPath().c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  try {
    auto book = velmora::excel::OpenWorkbook(InputPath());
    for (size_t i = 0; i < book->SheetNames().size(); ++i) {
      TouchSink sink;
      try {
        (void)book->EstimateCells(i);
        book->ReadSheet(i, sink);
      } catch (const velmora::excel::ExcelError&) {
      }
    }
  } catch (const velmora::excel::ExcelError&) {
  }
  return 0;
}
