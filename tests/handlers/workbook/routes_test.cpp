// The workbook routes through the real database handler.
#include <gtest/gtest.h>

#include <memory>

#include "common/json_text.h"
#include "framework/testing/manual_task_runner.h"
#include "handlers/db/db_handler.h"
#include "handlers/workbook/excel_jobs.h"
#include "router/testing/recording_callback.h"
#include "support/template_workbook.h"
#include "support/xlsx_parts.h"

namespace velmora {
namespace {

using excel::testing::FixturePath;
using velmora::testing::TempFolder;

struct Answer {
  bool success = false;
  std::string response;
  int code = 0;
  std::string message;
};

Answer Ask(DbHandler& handler, const std::string& request) {
  static int64_t next_id = 1;
  auto cb = std::make_shared<testing::RecordingCallBack>();
  EXPECT_TRUE(handler.OnQuery(nullptr, nullptr, next_id++, request, false, cb)) << request;
  EXPECT_TRUE(cb->WaitFor(1, std::chrono::seconds(30))) << request;
  Answer a;
  auto answers = cb->Answers();
  if (answers.empty()) return a;
  a.success = answers[0].success;
  a.response = answers[0].response;
  a.code = answers[0].error_code;
  a.message = answers[0].error_message;
  return a;
}

std::string Request(const std::string& route, const Json& data) { return route + "?" + JsonWrite(data); }

// The UI thread's runner of the handler; these tests ask no route that runs there.
std::shared_ptr<TaskRunner> IdleUiRunner() { return std::make_shared<testing::ManualTaskRunner>(); }

TEST(ExcelRoutesTest, TemplateSheets) {
  TempFolder dir;
  const std::string good = (dir / "good.xlsx").string(), no_period = (dir / "noperiod.xlsx").string();
  excel::testing::WriteTemplate(good);
  excel::testing::TemplateOptions o;
  o.period = excel::testing::TemplateOptions::Period::kEmpty;
  excel::testing::WriteTemplate(no_period, o);
  DbHandler handler(IdleUiRunner());

  Answer ledger = Ask(handler, Request("korvel/excel/load", {{"FileName", good}, {"SheetName", "账簿信息"}}));
  ASSERT_TRUE(ledger.success) << ledger.message;
  EXPECT_EQ(Json::parse(ledger.response),
            Json::parse(R"([["测试公司","账套A","2023","01","人民币","4-2-2","工业","无"]])"));
  // Non-ASCII characters travel as \u escapes.
  EXPECT_EQ(ledger.response.find("测"), std::string::npos);

  Answer vouchers = Ask(handler, Request("korvel/excel/load", {{"FileName", good}, {"SheetName", "凭证"}}));
  ASSERT_TRUE(vouchers.success);
  EXPECT_EQ(Json::parse(vouchers.response)[0][0], "2023-01-05");

  const struct {
    std::string request;
    std::string message;
  } failures[] = {
      {Request("korvel/excel/load", {{"FileName", no_period}, {"SheetName", "账簿信息"}}),
       "账簿信息页签中，导入期初年月字段有误，请检查！"},
      {Request("korvel/excel/load", {{"FileName", good}, {"SheetName", "Sheet1"}}), "Excel文件读取异常"},
      {Request("korvel/excel/load", {{"FileName", (dir / "none.xlsx").string()}, {"SheetName", "凭证"}}),
       "Excel文件读取异常"},
      {Request("korvel/excel/load", {{"FileName", FixturePath("generic.xls")}, {"SheetName", "凭证"}}),
       "读取凭证失败"},
      {"korvel/excel/load", "The request has no data"},
      {"korvel/excel/select?", "The request has no data"},
  };
  for (const auto& f : failures) {
    Answer a = Ask(handler, f.request);
    EXPECT_FALSE(a.success) << f.request;
    EXPECT_EQ(a.code, 9999) << f.request;
    EXPECT_EQ(a.message, f.message) << f.request;
  }
}

TEST(ExcelRoutesTest, GenericGrid) {
  DbHandler handler(IdleUiRunner());
  const std::string path = FixturePath("generic.xls");
  Answer a = Ask(handler,
                 Request("korvel/commonExcelLoad",
                         {{"FileName", path}, {"MaxRows", 2}, {"MaxCols", 1}, {"AllowFirstColNull", false}}));
  ASSERT_TRUE(a.success) << a.message;
  EXPECT_EQ(a.response, R"([["\u540d\u79f0","\u6570\u91cf"],["\u82f9\u679c","12"]])");
  Answer big = Ask(
      handler, Request("korvel/commonExcelLoad", {{"FileName", path}, {"SheetIndex", "1"}, {"MaxRows", 9}}));
  ASSERT_TRUE(big.success);
  EXPECT_EQ(Json::parse(big.response).size(), 10u);

  for (const auto& [request, message] : std::vector<std::pair<std::string, std::string>>{
           {Request("korvel/commonExcelLoad", {{"FileName", path}, {"SheetIndex", 5}}),
            "the workbook has no sheet at position 5"},
           {Request("korvel/commonExcelLoad", {{"MaxRows", 5}}), "The request has no \"FileName\""},
           {"korvel/commonExcelLoad", "The request has no data"},
       }) {
    Answer f = Ask(handler, request);
    EXPECT_FALSE(f.success) << request;
    EXPECT_EQ(f.code, 9999);
    EXPECT_EQ(f.message, message) << request;
  }
  Answer missing = Ask(handler, Request("korvel/commonExcelLoad", {{"FileName", "/nowhere/book.xlsx"}}));
  EXPECT_EQ(missing.code, 9999);
  EXPECT_NE(missing.message.find("/nowhere/book.xlsx"), std::string::npos) << missing.message;
}

// "access.jet3CodePage" of the configuration decodes workbooks that name no code page.
TEST(ExcelRoutesTest, ConfiguredCodePage) {
  const std::string biff2 = FixturePath("biff2.xls");
  const Json request = {{"FileName", biff2}, {"MaxCols", 0}, {"MaxRows", 0}};
  struct Case {
    const char* config;
    int code_page;
    const char* answer;
  };
  for (const Case& c :
       {Case{R"({})", 936, R"([["\u79d1\u76ee\u4f59\u989d"]])"},
        Case{R"({"access":{"jet3CodePage":1252}})", 1252,
             R"([["\u00bf\u00c6\u00c4\u00bf\u00d3\u00e0\u00b6\u00ee"]])"},
        Case{R"({"access":{"jet3CodePage":"936"}})", 936, R"([["\u79d1\u76ee\u4f59\u989d"]])"}}) {
    const db::DbEngineSettings names = DbEngineSettingsFromConfig(*JsonParseStrict(c.config));
    EXPECT_EQ(names.jet3_code_page, c.code_page) << c.config;
    DbHandler handler(IdleUiRunner(), names);
    Answer a = Ask(handler, Request("korvel/commonExcelLoad", request));
    ASSERT_TRUE(a.success) << a.message;
    EXPECT_EQ(a.response, c.answer) << c.config;
  }
  DbHandler handler(IdleUiRunner());
  Answer ledger = Ask(handler, Request("korvel/excel/load", {{"FileName", FixturePath("template_biff5.xls")},
                                                             {"SheetName", "账簿信息"}}));
  ASSERT_TRUE(ledger.success) << ledger.message;
  EXPECT_EQ(Json::parse(ledger.response)[0][0], "测试公司");
}

TEST(ExcelRoutesTest, SelectAnswer) {
  EXPECT_EQ(ExcelSelectAnswer({"/home/a/账套.xls", "/tmp/b.xlsx"}),
            R"({"Files":[{"db":"\/home\/a\/\u8d26\u5957.xls","file":"\u8d26\u5957.xls"},)"
            R"({"db":"\/tmp\/b.xlsx","file":"b.xlsx"}],"Count":2})");
  EXPECT_EQ(ExcelSelectAnswer({}), R"({"Files":[],"Count":0})");
}

}  // namespace
}  // namespace velmora
