#include "support/template_workbook.h"

#include <xlsxwriter.h>

#include <stdexcept>

namespace velmora::excel::testing {

void WriteTemplate(const std::string& path, const TemplateOptions& o) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (!wb) throw std::runtime_error("workbook_new failed");
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  lxw_format* zh_date = workbook_add_format(wb);
  format_set_num_format_index(zh_date, 31);  // built-in: yyyy"年"m"月"d"日"

  if (o.with_ledger_sheet) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, "账簿信息");
    const char* labels[] = {"项目",   "单位名称",     "账套名称", "导入期初年月",
                            "本位币", "科目代码结构", "行业",     "备注"};
    for (int r = 0; r < 8; ++r) worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, labels[r], nullptr);
    worksheet_write_string(ws, 1, 1, " 测试公司\t", nullptr);
    worksheet_write_string(ws, 2, 1, "账套A", nullptr);
    if (o.period == TemplateOptions::Period::kDate) {
      lxw_datetime d = {2023, 1, 1, 0, 0, 0};
      worksheet_write_datetime(ws, 3, 1, &d, date);
    } else if (o.period == TemplateOptions::Period::kText) {
      worksheet_write_string(ws, 3, 1, " 2023年1月 ", nullptr);
    }
    worksheet_write_string(ws, 4, 1, "人民币", nullptr);
    worksheet_write_string(ws, 5, 1, o.code_structure.c_str(), nullptr);
    worksheet_write_string(ws, 6, 1, "工业", nullptr);
    worksheet_write_string(ws, 7, 1, "无", nullptr);
  }

  // 科目余额表: 5 text + 12 amount columns, keys A and B.
  lxw_worksheet* ws = workbook_add_worksheet(wb, "科目余额表");
  for (int r = 0; r < 3; ++r) worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, "标题", nullptr);
  worksheet_write_string(ws, 3, 0, "1001", nullptr);
  worksheet_write_string(ws, 3, 1, " 库存现金 ", nullptr);
  worksheet_write_string(ws, 3, 4, "借", nullptr);
  worksheet_write_number(ws, 3, 5, 100.25, nullptr);
  worksheet_write_string(ws, 3, 6, "1,234.50", nullptr);
  worksheet_write_string(ws, 3, 7, "12元", nullptr);
  worksheet_write_formula_num(ws, 3, 8, "=F4*2", nullptr, 200.5);
  worksheet_write_string(ws, 4, 0, "1002", nullptr);  // B blank: not a data row
  worksheet_write_blank(ws, 4, 1, date);
  worksheet_write_number(ws, 4, 5, 5, nullptr);
  worksheet_write_string(ws, 5, 0, "1003", nullptr);
  worksheet_write_string(ws, 5, 1, "银行存款", nullptr);
  worksheet_write_string(ws, 5, 17, "备注", nullptr);  // past the template's columns: text

  ws = workbook_add_worksheet(wb, "辅助信息");  // headings only
  for (int r = 0; r < 3; ++r) worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, "标题", nullptr);

  ws = workbook_add_worksheet(wb, "辅助余额表");
  for (int r = 0; r < 3; ++r) worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, "标题", nullptr);
  for (int c = 0; c < 5; ++c) worksheet_write_string(ws, 3, static_cast<lxw_col_t>(c), "k", nullptr);
  worksheet_write_number(ws, 3, 8, -7.5, nullptr);

  if (o.with_voucher_sheet) {
    ws = workbook_add_worksheet(wb, "凭证");
    for (int r = 0; r < 3; ++r) worksheet_write_string(ws, static_cast<lxw_row_t>(r), 0, "标题", nullptr);
    lxw_datetime d = {2023, 1, 5, 0, 0, 0};
    const char* keys[] = {"记", "1", "", "1001"};
    for (int r = 3; r < 7; ++r) {
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), 1, keys[0], nullptr);
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), 2, keys[1], nullptr);
      worksheet_write_string(ws, static_cast<lxw_row_t>(r), 4, keys[3], nullptr);
    }
    worksheet_write_datetime(ws, 3, 0, &d, date);
    worksheet_write_string(ws, 4, 0, " 2023/1/6 ", nullptr);
    worksheet_write_number(ws, 5, 0, 0.5, date);
    worksheet_write_number(ws, 6, 0, 44936, zh_date);  // 2023-01-10 with a built-in Chinese date format
    worksheet_write_string(ws, 3, 6, "1,234.50", nullptr);
    worksheet_write_number(ws, 3, 7, 3, nullptr);
    worksheet_write_string(ws, 3, 11, " 张三 ", nullptr);
  }
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("workbook_close failed");
}

}  // namespace velmora::excel::testing
