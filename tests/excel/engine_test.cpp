// The workbook engine: number texts, date serials and formats, the .xlsx and .xls readers,
// and damaged files.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "common/json_text.h"
#include "engines/excel/compound_file.h"
#include "engines/excel/date_serial.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/number_format.h"
#include "engines/excel/number_text.h"
#include "engines/excel/sheet_grid.h"
#include "engines/excel/workbook.h"
#include "template_workbook.h"
#include "xlsx_parts.h"

namespace velmora::excel {
namespace {

using testing::FixturePath;
using testing::TempDir;
using testing::XlsxLayout;

SheetGrid ReadGrid(const Workbook& wb, size_t index) {
  SheetGrid g;
  wb.ReadSheet(index, g);
  g.Finish();
  return g;
}

std::string TextAt(const SheetGrid& g, uint32_t row, uint32_t col) {
  const GridCell* c = g.At(row, col);
  return c ? c->text : "<none>";
}

TEST(NumberTextTest, MatchesTheAnswerWritersForm) {
  const std::vector<std::pair<double, std::string>> cases = {
      {0, "0"},           {1234.5, "1234.5"},       {-0.001, "-0.001"},   {0.1 + 0.2, "0.3"},
      {1e15, "1E15"},     {123456789012345, "123456789012345"},       {1.5e-6, "1.5E-6"},
      {0.00001, "0.00001"}, {45292, "45292"},       {1.0 / 3, "0.333333333333333"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(NumberText(v), text) << v;
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> mant(-10, 10);
  std::uniform_int_distribution<int> exp(-12, 20);
  for (int i = 0; i < 20000; ++i) {
    double v = mant(rng) * std::pow(10.0, exp(rng));
    if (i % 3 == 0) v = std::round(v * 100) / 100;
    ASSERT_EQ(NumberText(v), FormatDouble(v)) << v;
  }
}

TEST(NumberTextTest, CanonicalTextsAreCopiedOthersReformatted) {
  for (const char* t : {"0", "12", "-3.25", "0.0001", "123456789012345", "0.5"})
    EXPECT_TRUE(IsCanonicalNumberText(t)) << t;
  for (const char* t : {"-0", "012", "1.50", "1E5", "0.000001", "1234567890123456", "1.", ".5", "+1", ""})
    EXPECT_FALSE(IsCanonicalNumberText(t)) << t;
  for (const char* t : {"12", "-3.25", "0.0001", "123456789012345", "0.5"}) EXPECT_EQ(NumberText(*ParseNumber(t)), t);
}

TEST(DateSerialTest, BothDateSystemsAndThe1900LeapDay) {
  struct Case {
    double serial;
    bool d1904;
    const char* text;
  };
  for (const auto& c : std::vector<Case>{{1, false, "1900-01-01"},
                                         {59, false, "1900-02-28"},
                                         {60, false, "1900-02-29"},
                                         {61, false, "1900-03-01"},
                                         {45292.75, false, "2024-01-01"},
                                         {0.5, false, "1899-12-30"},
                                         {0, true, "1904-01-01"},
                                         {43830, true, "2024-01-01"}}) {
    auto d = SerialToDate(c.serial, c.d1904);
    ASSERT_TRUE(d) << c.serial;
    EXPECT_EQ(FormatDate(*d), c.text) << c.serial;
  }
  EXPECT_FALSE(SerialToDate(1e300, false));
  EXPECT_FALSE(SerialToDate(std::nan(""), false));
  EXPECT_DOUBLE_EQ(DateToSerial(1900, 2, 28, 0, false), 59);
  EXPECT_DOUBLE_EQ(DateToSerial(2024, 1, 1, 0.5, false), 45292.5);
}

TEST(NumberFormatTest, DateFormatsByIdAndByCode) {
  for (uint32_t id : {14u, 22u, 27u, 31u, 36u, 45u, 47u, 50u, 58u}) EXPECT_TRUE(IsBuiltinDateFormat(id)) << id;
  for (uint32_t id : {0u, 4u, 10u, 13u, 23u, 37u, 44u, 49u, 59u, 164u}) EXPECT_FALSE(IsBuiltinDateFormat(id)) << id;
  for (const char* code : {"yyyy-mm-dd", "[DBNum1][$-804]yyyy\"年\"m\"月\"d\"日\"", "yyyy年m月", "h:mm AM/PM",
                           "上午/下午h\"时\"mm\"分\"", "[h]:mm:ss", "[$-409]d-mmm-yy;@", "mm:ss.0"})
    EXPECT_TRUE(IsDateFormatCode(code)) << code;
  for (const char* code : {"General", "0.00", "#,##0.00", "0.00%", "0.00E+00", "\"yd\"0", "[Red]0.00", "@",
                           "#,##0;[Red]-#,##0", "0_);\\(0\\)", "[DBNum1][$-804]0"})
    EXPECT_FALSE(IsDateFormatCode(code)) << code;
  NumberFormats f;
  f.Add(14, "0.00");  // a workbook may redefine a built-in id
  f.Add(170, "yyyy/m/d");
  EXPECT_FALSE(f.IsDate(14));
  EXPECT_TRUE(f.IsDate(170));
  EXPECT_TRUE(f.IsDate(31));
}

TEST(XlsxReaderTest, EveryKindOfCell) {
  TempDir dir;
  XlsxLayout layout;
  layout.sharedStrings =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>フリガナ</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>a_x000D_b_x005F_x0041_&amp;&lt;</t></si>"
      "<si/>";
  layout.numFmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/>";
  layout.cellFormats = {0, 164, 31, 4};
  layout.sheets.emplace_back("Kinds",
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c>"
      "<c r=\"B2\" t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c><c r=\"C2\" t=\"b\"><v>1</v></c>"
      "<c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"E2\"><f>1+1</f><v>2</v></c><c r=\"F2\" s=\"3\"/></row>"
      "<row r=\"4\"><c r=\"A4\"><v>1.5E-3</v></c><c r=\"B4\"><v>1.0</v></c><c s=\"1\"><v>45292</v></c>"
      "<c s=\"2\"><v>45293</v></c><c s=\"3\"><v>45294</v></c><c r=\"H4\"><v>12345678901234567890</v></c></row>"
      "<row><c><v>7</v></c></row>");
  layout.sheets.emplace_back("Second", "");
  const std::string path = dir.Path("kinds.xlsx");
  testing::WriteXlsx(path, layout);
  auto wb = OpenWorkbook(path);
  EXPECT_EQ(wb->SheetNames(), (std::vector<std::string>{"Kinds", "Second"}));
  EXPECT_EQ(wb->FindSheet("Second"), 1u);
  EXPECT_FALSE(wb->FindSheet("second"));
  EXPECT_FALSE(wb->Date1904());
  SheetGrid g = ReadGrid(*wb, 0);
  struct Expect {
    uint32_t row, col;
    CellKind kind;
    const char* text;
    bool date;
  };
  for (const auto& e : std::vector<Expect>{{0, 0, CellKind::String, "plain", false},
                                           {0, 1, CellKind::String, "rich ", false},
                                           {0, 2, CellKind::String, "a\rb_x0041_&<", false},
                                           {0, 3, CellKind::String, "", false},
                                           {1, 0, CellKind::String, "inline", false},
                                           {1, 1, CellKind::FormulaString, "plainx", false},
                                           {1, 2, CellKind::Boolean, "TRUE", false},
                                           {1, 3, CellKind::FormulaError, "#DIV/0!", false},
                                           {1, 4, CellKind::FormulaNumber, "2", false},
                                           {1, 5, CellKind::Blank, "", false},
                                           {3, 0, CellKind::Number, "0.0015", false},
                                           {3, 1, CellKind::Number, "1", false},
                                           {3, 2, CellKind::Number, "45292", true},
                                           {3, 3, CellKind::Number, "45293", true},
                                           {3, 4, CellKind::Number, "45294", false},
                                           {3, 7, CellKind::Number, "1.23456789012346E19", false},
                                           {4, 0, CellKind::Number, "7", false}}) {
    const GridCell* c = g.At(e.row, e.col);
    ASSERT_TRUE(c) << e.row << "," << e.col;
    EXPECT_EQ(c->kind, e.kind) << e.row << "," << e.col;
    EXPECT_EQ(c->text, e.text) << e.row << "," << e.col;
    EXPECT_EQ(c->dateFormat, e.date) << e.row << "," << e.col;
  }
  EXPECT_EQ(g.LastRow(), 4u);
  EXPECT_EQ(g.LastCol(), 7u);
  EXPECT_TRUE(ReadGrid(*wb, 1).Empty());
  EXPECT_THROW(wb->ReadSheet(2, g), ExcelError);
}

TEST(XlsxReaderTest, The1904DateSystemAndPrefixedNames) {
  TempDir dir;
  auto parts = testing::XlsxParts([] {
    XlsxLayout s;
    s.date1904 = true;
    s.sheets.emplace_back("S", "");
    return s;
  }());
  // Element names with a namespace prefix, as some writers produce them.
  for (auto& [name, text] : parts)
    if (name == "xl/worksheets/sheet1.xml")
      text = "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
             "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c><x:c r=\"B1\">"
             "<x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
  testing::WriteZip(dir.Path("b.xlsx"), parts);
  auto wb = OpenWorkbook(dir.Path("b.xlsx"));
  EXPECT_TRUE(wb->Date1904());
  SheetGrid g = ReadGrid(*wb, 0);
  EXPECT_EQ(TextAt(g, 0, 0), "p");
  EXPECT_EQ(TextAt(g, 0, 1), "0");
}

TEST(XlsReaderTest, CellRecordsFormulasAndFormats) {
  auto wb = OpenWorkbook(FixturePath("generic.xls"));
  EXPECT_EQ(wb->SheetNames(), (std::vector<std::string>{"数据", "big"}));
  SheetGrid g = ReadGrid(*wb, 0);
  EXPECT_EQ(TextAt(g, 1, 0), "苹果");
  EXPECT_EQ(TextAt(g, 1, 1), "12");
  const GridCell* date = g.At(1, 2);
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->dateFormat);  // yyyy年m月d日
  EXPECT_EQ(FormatDate(*SerialToDate(date->number, wb->Date1904())), "2024-02-29");
  EXPECT_EQ(TextAt(g, 2, 1), "3.25");
  EXPECT_EQ(TextAt(g, 3, 0), "  padded  ");
  EXPECT_EQ(TextAt(g, 3, 1), "TRUE");
  EXPECT_EQ(g.At(3, 2)->kind, CellKind::FormulaError);
  EXPECT_EQ(TextAt(g, 3, 2), "#DIV/0!");
  EXPECT_EQ(g.At(3, 3)->kind, CellKind::FormulaNumber);
  EXPECT_EQ(TextAt(g, 3, 3), "24");
  EXPECT_EQ(g.At(3, 4)->kind, CellKind::FormulaString);
  EXPECT_EQ(TextAt(g, 3, 4), "ab");
  EXPECT_EQ(g.At(3, 5)->kind, CellKind::FormulaBoolean);
  EXPECT_EQ(TextAt(g, 3, 6), "1234567");
  EXPECT_EQ(TextAt(g, 3, 7), "-0.001");
  // A merged range keeps its value in the top-left cell only.
  EXPECT_EQ(TextAt(g, 4, 0), "merged");
  EXPECT_EQ(TextAt(g, 4, 1), "");
  EXPECT_EQ(TextAt(g, 5, 0), "");
  // The shared strings run over several CONTINUE records.
  SheetGrid big = ReadGrid(*wb, 1);
  EXPECT_EQ(big.LastRow(), 799u);
  for (uint32_t r : {0u, 123u, 517u, 799u}) {
    char latin[32];
    std::snprintf(latin, sizeof latin, "row%05u-latin", r);
    EXPECT_EQ(TextAt(big, r, 0), latin);
    EXPECT_EQ(TextAt(big, r, 1), "第" + std::to_string(r) + "行中文文本");
  }
  auto w1904 = OpenWorkbook(FixturePath("date1904.xls"));
  EXPECT_TRUE(w1904->Date1904());
  SheetGrid d = ReadGrid(*w1904, 0);
  EXPECT_EQ(FormatDate(*SerialToDate(d.At(0, 0)->number, true)), "2024-01-01");
}

// Reads every sheet of a file; any failure must be an ExcelError.
void ReadEverything(const std::string& path) {
  try {
    auto wb = OpenWorkbook(path);
    for (size_t i = 0; i < wb->SheetNames().size(); ++i) ReadGrid(*wb, i);
  } catch (const ExcelError&) {
  }
}

TEST(DamagedFileTest, ClearErrors) {
  TempDir dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir.Path(name), std::ios::binary) << bytes;
    return dir.Path(name);
  };
  XlsxLayout bad;
  bad.sheets.emplace_back("S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>");
  testing::WriteXlsx(dir.Path("sst.xlsx"), bad);
  XlsxLayout badRef;
  badRef.sheets.emplace_back("S", "<row r=\"1\"><c r=\"A99999999\"><v>5</v></c></row>");
  testing::WriteXlsx(dir.Path("ref.xlsx"), badRef);
  testing::WriteZip(dir.Path("nowb.xlsx"), {{"a.txt", "x"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.Path("missing.xlsx"), "cannot open"},
      {write("empty.xlsx", ""), "not an Excel workbook"},
      {write("text.xls", "hello, world"), "not an Excel workbook"},
      {write("trunc.xlsx", "PK\x03\x04garbage"), "cannot open workbook"},
      {dir.Path("nowb.xlsx"), "no workbook part"},
      {write("cfb.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')), "damaged .xls"},
  };
  for (const auto& [path, text] : cases) {
    try {
      OpenWorkbook(path);
      ADD_FAILURE() << path;
    } catch (const ExcelError& e) {
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << path << ": " << e.what();
    }
  }
  for (const char* name : {"sst.xlsx", "ref.xlsx"}) {
    auto wb = OpenWorkbook(dir.Path(name));
    SheetGrid g;
    EXPECT_THROW(wb->ReadSheet(0, g), ExcelError) << name;
  }
}

TEST(DamagedFileTest, CutAndFlippedFilesNeverCrash) {
  TempDir dir;
  testing::WriteTemplate(dir.Path("t.xlsx"));
  for (const std::string& src : {FixturePath("template.xls"), dir.Path("t.xlsx")}) {
    std::ifstream in(src, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    ASSERT_GT(bytes.size(), 1000u);
    const std::string path = dir.Path("damaged");
    std::mt19937 rng(11);
    for (int i = 0; i < 150; ++i) {
      std::string d = bytes;
      if (i % 3 == 0) {
        d.resize(rng() % d.size());
      } else {
        for (int k = 0; k < 1 + i % 8; ++k) d[rng() % d.size()] = static_cast<char>(rng());
      }
      std::ofstream(path, std::ios::binary | std::ios::trunc) << d;
      ReadEverything(path);
    }
  }
}

// A damaged .xls holding two shared-string tables (found by fuzz_xls): the second one
// used to move the text that the first table's strings pointed into, and reading the
// cells afterwards read freed memory (AddressSanitizer build).
TEST(DamagedFileTest, SecondSharedStringTableLeavesNoDanglingText) {
  auto wb = OpenWorkbook(FixturePath("two_sst_tables.xls"));
  ASSERT_EQ(wb->SheetNames().size(), 10u);
  for (size_t i = 0; i < wb->SheetNames().size(); ++i) {
    try {
      ReadGrid(*wb, i);
    } catch (const ExcelError&) {  // its sheets are damaged too
    }
  }
}

TEST(DamagedFileTest, DamagedXmlPartsNeverCrash) {
  TempDir dir;
  XlsxLayout layout;
  layout.sharedStrings = "<si><r><t>a&amp;b</t></r><rPh><t>x</t></rPh></si><si><t>_x0041_</t></si>";
  layout.numFmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>";
  layout.cellFormats = {0, 164};
  layout.sheets.emplace_back("S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45292</v></c>"
                                "<c r=\"C1\" t=\"inlineStr\"><is><t>i</t></is></c><c r=\"D1\" t=\"str\"><f>x</f>"
                                "<v>s</v></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c t=\"b\"><v>0</v></c></row>");
  const testing::Parts parts = testing::XlsxParts(layout);
  std::mt19937 rng(5);
  const std::string path = dir.Path("x.xlsx");
  static const char kNoise[] = "<>/\"&;=x0 _";
  for (int i = 0; i < 300; ++i) {
    testing::Parts damaged = parts;
    auto& text = damaged[rng() % damaged.size()].second;
    if (text.empty()) continue;
    if (i % 2 == 0) {
      text.resize(rng() % text.size());
    } else {
      for (int k = 0; k < 1 + i % 6; ++k) text[rng() % text.size()] = kNoise[rng() % (sizeof kNoise)];  // the NUL included
    }
    testing::WriteZip(path, damaged);
    ReadEverything(path);
  }
}

}  // namespace
}  // namespace velmora::excel
