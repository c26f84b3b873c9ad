// Test helper: writes the import template (all five sheets) with libxlsxwriter, with the
// ledger-information cells a test wants to vary.
#pragma once

#include <string>

namespace velmora::excel::testing {

struct TemplateOptions {
  enum class Period { kDate, kText, kEmpty };
  Period period = Period::kDate;  // B4 of "账簿信息": 2023-01-01 as a date, "2023年1月" or nothing
  std::string code_structure = "4-2-2";  // B6
  bool with_ledger_sheet = true;
  bool with_voucher_sheet = true;
};

void WriteTemplate(const std::string& path, const TemplateOptions& options = {});

}  // namespace velmora::excel::testing
