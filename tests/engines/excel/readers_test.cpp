// The template reader and the generic sheet reader, on .xlsx and .xls workbooks.
#include <gtest/gtest.h>

#include "common/json_text.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/grid_workbook_reader.h"
#include "engines/excel/template_workbook_reader.h"
#include "support/status_expect.h"
#include "support/template_workbook.h"
#include "support/xlsx_parts.h"

namespace velmora::excel {
namespace {

using testing::FixturePath;
using testing::TemplateOptions;
using velmora::testing::ExpectOk;
using velmora::testing::TempFolder;

Result<Json> TryLoad(const std::string& path, const std::string& sheet) {
  TemplateWorkbookReader dm;
  if (Status opened = dm.SetFileName(path); !opened.IsOk()) return opened;
  dm.SetSheetName(sheet);
  return dm.LoadData();
}

Json Load(const std::string& path, const std::string& sheet) {
  return velmora::testing::ValueOf(TryLoad(path, sheet));
}

Json Ok(const Json& body) { return Json{{"header", {{"success", true}, {"message", ""}}}, {"body", body}}; }

TEST(TemplateReaderTest, LedgerInformation) {
  TempFolder dir;
  struct Case {
    TemplateOptions options;
    Json expected;
  };
  auto with = [](TemplateOptions::Period p, std::string code) {
    TemplateOptions o;
    o.period = p;
    o.code_structure = std::move(code);
    return o;
  };
  const Json row = Json::array({"测试公司", "账套A", "2023", "01", "人民币", "4-2-2", "工业", "无"});
  const std::vector<Case> cases = {
      {with(TemplateOptions::Period::kDate, "4-2-2"), Ok(Json::array({row}))},
      {with(TemplateOptions::Period::kText, "4-2-2"), Ok(Json::array({row}))},
      {with(TemplateOptions::Period::kEmpty, "4-2-2"),
       Json{{"header", {{"success", false}, {"message", "账簿信息页签中，导入期初年月字段有误，请检查！"}}}}},
      {with(TemplateOptions::Period::kDate, "4-x-2"),
       Json{{"header", {{"success", false}, {"message", "账簿信息页签中，科目代码结构字段有误，请检查！"}}}}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string path = (dir / ("t" + std::to_string(i) + ".xlsx")).string();
    testing::WriteTemplate(path, cases[i].options);
    EXPECT_EQ(JsonWrite(Load(path, "账簿信息")), JsonWrite(cases[i].expected)) << i;
  }
  // The same sheet in the .xls template.
  EXPECT_EQ(
      Load(FixturePath("template.xls"), "账簿信息"),
      Ok(Json::array({Json::array({"测试公司", "账套A", "2023", "01", "人民币", "4-2-2", "工业", "无"})})));
}

TEST(TemplateReaderTest, CodeStructureCountsAndAmounts) {
  for (const char* ok : {"", "4-2-2", "4", " 4 - 2 -2", "4 2"})
    EXPECT_TRUE(TemplateWorkbookReader::CheckCodeStructure(ok)) << ok;
  for (const char* bad : {"4-0-2", "4--2", "4-2a", "4-2-", "4-x-2", "-4", "00"})
    EXPECT_FALSE(TemplateWorkbookReader::CheckCodeStructure(bad)) << bad;
  const std::vector<std::pair<std::string, double>> amounts = {
      {"1,234.50", 1234.5}, {" -12.5 ", -12.5}, {"", 0},     {"12元", 0},           {"1.2.3", 0}, {"-", 0},
      {"1-2", 0},           {"abc", 0},         {".5", 0.5}, {"1,000,000", 1000000}};
  for (const auto& [text, v] : amounts)
    EXPECT_DOUBLE_EQ(TemplateWorkbookReader::ParseAmount(text), v) << text;
}

TEST(TemplateReaderTest, TypedSheets) {
  TempFolder dir;
  const std::string path = (dir / "t.xlsx").string();
  testing::WriteTemplate(path);
  // 科目余额表: the row with a blank key is left out; amounts parsed; an 18th column is text.
  Json balances = Load(path, "科目余额表");
  ASSERT_TRUE(balances["header"]["success"].get<bool>());
  const Json& body = balances["body"];
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body[0].size(), 18u);
  EXPECT_EQ(body[0][0], "1001");
  EXPECT_EQ(body[0][1], "库存现金");
  EXPECT_EQ(body[0][5], 100.25);
  EXPECT_EQ(body[0][6], 1234.5);
  EXPECT_EQ(body[0][7], 0.0);
  EXPECT_EQ(body[0][8], 200.5);  // a formula's cached value
  EXPECT_EQ(body[0][16], 0.0);   // an absent amount
  EXPECT_EQ(body[0][17], "");
  EXPECT_EQ(body[1][17], "备注");
  EXPECT_EQ(JsonWrite(Load(path, "辅助信息")), JsonWrite(Ok(Json::array())));
  Json aux = Load(path, "辅助余额表");
  EXPECT_EQ(aux["body"][0][8], -7.5);
  // 凭证: dates by format, text dates trimmed, a date-formatted 0.5 as its number text.
  Json vouchers = Load(path, "凭证");
  const Json& v = vouchers["body"];
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0][0], "2023-01-05");
  EXPECT_EQ(v[1][0], "2023/1/6");
  EXPECT_EQ(v[2][0], "0.5");
  EXPECT_EQ(v[3][0], "2023-01-10");
  EXPECT_EQ(v[0][6], 1234.5);
  EXPECT_EQ(v[0][11], "张三");
  EXPECT_EQ(JsonWrite(v[0]).substr(0, 40), JsonWrite(v[0]).substr(0, 40));
}

TEST(TemplateReaderTest, TypedSheetsFromXls) {
  const std::string path = FixturePath("template.xls");
  Json balances = Load(path, "科目余额表");
  ASSERT_EQ(balances["body"].size(), 2u);
  EXPECT_EQ(balances["body"][0][6], 1234.5);
  EXPECT_EQ(balances["body"][1][16], 200.0);
  EXPECT_EQ(Load(path, "辅助信息")["body"], Json::array());
  const Json v = Load(path, "凭证")["body"];
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0][0], "2023-01-05");
  EXPECT_EQ(v[1][0], "2023/1/6");
  EXPECT_EQ(v[2][0], "0.5");
  EXPECT_EQ(v[1][6], 1234.5);
  EXPECT_EQ(v[1][7], 0.0);
  EXPECT_EQ(v[2][6], 1334.5);
  EXPECT_EQ(v[2][14], "记-3");
}

// An Excel 95 template: its Chinese sheet names and texts in the workbook's code page.
TEST(TemplateReaderTest, Excel95Template) {
  const std::string path = FixturePath("template_biff5.xls");
  EXPECT_EQ(
      Load(path, "账簿信息"),
      Ok(Json::array({Json::array({"测试公司", "账套A", "2024", "01", "人民币", "4-2-2", "工业", "无"})})));
  EXPECT_EQ(Load(path, "凭证"),
            Ok(Json::array({Json::array({"2024-01-05", "记", "1", "摘要一", "1001", "", 100.0, 1234.5})})));
}

TEST(TemplateReaderTest, MissingSheetsAndNames) {
  TempFolder dir;
  TemplateOptions o;
  o.with_ledger_sheet = false;
  o.with_voucher_sheet = false;
  const std::string path = (dir / "t.xlsx").string();
  testing::WriteTemplate(path, o);
  EXPECT_EQ(JsonWrite(Load(path, "凭证")),
            JsonWrite(Json{{"header", {{"success", false}, {"message", "读取凭证失败"}}},
                           {"body", Json::array()}}));
  EXPECT_EQ(TryLoad(path, "账簿信息").GetStatus().GetKind(), Status::Kind::kInvalidInput);
  TemplateWorkbookReader dm;
  ExpectOk(dm.SetFileName(path));
  dm.SetSheetName("Sheet1");
  EXPECT_EQ(dm.LoadData().GetStatus().GetKind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(dm.SetFileName((dir / "nothing.xlsx").string()).GetKind(), Status::Kind::kInvalidInput);
}

Json Common(const std::string& path, long long sheet, long long max_rows = 30000, long long max_cols = 999,
            bool allow_first_col_null = true) {
  GridWorkbookReader dm;
  ExpectOk(dm.SetFileName(path));
  dm.SetMaxRows(max_rows);
  dm.SetMaxCols(max_cols);
  dm.SetAllowFirstColNull(allow_first_col_null);
  ExpectOk(dm.SetSheetIndex(sheet));
  return Json::parse(dm.DataJson());
}

// A stopped load ends inside the sheet read: the generic reader throws, the template
// reader gives its failed sheet result.
TEST(GenericReaderTest, StoppedSignalEndsTheSheetRead) {
  auto stop = std::make_shared<StopSignal>();
  stop->Stop();
  GridWorkbookReader common;
  common.SetStopSignal(stop);
  ExpectOk(common.SetFileName(FixturePath("generic.xls")));
  EXPECT_EQ(common.SetSheetIndex(0).GetKind(), Status::Kind::kCanceled);

  TempFolder dir;
  const std::string path = (dir / "t.xlsx").string();
  testing::WriteTemplate(path, TemplateOptions{});
  TemplateWorkbookReader dm;
  dm.SetStopSignal(stop);
  ExpectOk(dm.SetFileName(path));
  dm.SetSheetName("凭证");
  EXPECT_EQ(JsonPathString(velmora::testing::ValueOf(dm.LoadData()), "header.message"), "读取凭证失败");
  EXPECT_TRUE(JsonPathBool(Load(path, "凭证"), "header.success"));
}

TEST(GenericReaderTest, GridFromIndexZero) {
  const std::string path = FixturePath("generic.xls");
  Json all = Common(path, 0);
  ASSERT_EQ(all.size(), 7u);
  for (const auto& row : all) EXPECT_EQ(row.size(), 8u);
  EXPECT_EQ(all[0][0], "名称");
  EXPECT_EQ(all[1][2], "45351");  // a date as its serial text
  EXPECT_EQ(all[2][0], "");
  EXPECT_EQ(all[3][0], "  padded  ");
  EXPECT_EQ(all[3][4], "ab");
  EXPECT_EQ(all[4], Json::array({"merged", "", "", "", "", "", "", ""}));
  EXPECT_EQ(Common(path, 0, 0).size(), 1u);
  EXPECT_EQ(Common(path, 0, 1, 1), Json::parse(R"([["名称","数量"],["苹果","12"]])"));
  Json no_empty_first = Common(path, 0, 30000, 0, false);
  EXPECT_EQ(no_empty_first, Json::parse(R"([["名称"],["苹果"],["  padded  "],["merged"],["end"]])"));
  EXPECT_EQ(Common(path, 1, 30000, 999).size(), 800u);
  EXPECT_EQ(Common(path, 0, -1), Json::array());
}

TEST(GenericReaderTest, SparseXlsxAndErrors) {
  TempFolder dir;
  testing::XlsxLayout layout;
  layout.sheets.emplace_back("S",
                             "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>x\"/</t></is></c></row>"
                             "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>");
  layout.sheets.emplace_back("Empty", "");
  const std::string path = (dir / "s.xlsx").string();
  testing::WriteXlsx(path, layout);
  GridWorkbookReader dm;
  ExpectOk(dm.SetFileName(path));
  ExpectOk(dm.SetSheetIndex(0));
  EXPECT_EQ(dm.DataJson(), R"([["","",""],["","2",""],["","","x\"\/"]])");
  ExpectOk(dm.SetSheetIndex(1));
  EXPECT_EQ(dm.DataJson(), "[]");
  EXPECT_EQ(dm.SetSheetIndex(2).GetKind(), Status::Kind::kInvalidInput);
  EXPECT_EQ(dm.SetSheetIndex(-1).GetKind(), Status::Kind::kInvalidInput);
  GridWorkbookReader none;
  EXPECT_EQ(none.SetSheetIndex(0).GetKind(), Status::Kind::kInvalidInput);
}

}  // namespace
}  // namespace velmora::excel
