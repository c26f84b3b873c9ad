// The workbook engine: number texts, date serials and formats, XML input, the .xlsx and
// .xls readers (Excel 2.x to 2003), real workbooks of other programs, and damaged files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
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
#include "engines/excel/xls_workbook.h"
#include "engines/excel/xml_input.h"
#include "support/template_workbook.h"
#include "support/xlsx_parts.h"

namespace velmora::excel {
namespace {

using testing::FixturePath;
using testing::XlsxLayout;
using velmora::testing::TempFolder;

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
      {0, "0"},           {1234.5, "1234.5"},
      {-0.001, "-0.001"}, {0.1 + 0.2, "0.3"},
      {1e15, "1E15"},     {123456789012345, "123456789012345"},
      {1.5e-6, "1.5E-6"}, {0.00001, "0.00001"},
      {45292, "45292"},   {1.0 / 3, "0.333333333333333"}};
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
  for (const char* t : {"12", "-3.25", "0.0001", "123456789012345", "0.5"})
    EXPECT_EQ(NumberText(*ParseNumber(t)), t);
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
  for (uint32_t id : {14u, 22u, 27u, 31u, 36u, 45u, 47u, 50u, 58u})
    EXPECT_TRUE(IsBuiltinDateFormat(id)) << id;
  for (uint32_t id : {0u, 4u, 10u, 13u, 23u, 37u, 44u, 49u, 59u, 164u})
    EXPECT_FALSE(IsBuiltinDateFormat(id)) << id;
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
  TempFolder dir;
  XlsxLayout layout;
  layout.shared_strings =
      "<si><t>plain</t></si>"
      "<si><r><rPr><b/></rPr><t>ri</t></r><r><t xml:space=\"preserve\">ch </t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>フリガナ</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>a_x000D_b_x005F_x0041_&amp;&lt;</t></si>"
      "<si/>";
  layout.num_fmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;\"/>";
  layout.cell_formats = {0, 164, 31, 4};
  layout.sheets.emplace_back(
      "Kinds",
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" "
      "t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c></row>"
      "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>in</t><r><t>line</t></r></is></c>"
      "<c r=\"B2\" t=\"str\"><f>A1&amp;\"x\"</f><v>plainx</v></c><c r=\"C2\" t=\"b\"><v>1</v></c>"
      "<c r=\"D2\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"E2\"><f>1+1</f><v>2</v></c><c r=\"F2\" "
      "s=\"3\"/></row>"
      "<row r=\"4\"><c r=\"A4\"><v>1.5E-3</v></c><c r=\"B4\"><v>1.0</v></c><c s=\"1\"><v>45292</v></c>"
      "<c s=\"2\"><v>45293</v></c><c s=\"3\"><v>45294</v></c><c "
      "r=\"H4\"><v>12345678901234567890</v></c></row>"
      "<row><c><v>7</v></c></row>");
  layout.sheets.emplace_back("Second", "");
  const std::string path = (dir / "kinds.xlsx").string();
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
  for (const auto& e : std::vector<Expect>{{0, 0, CellKind::kString, "plain", false},
                                           {0, 1, CellKind::kString, "rich ", false},
                                           {0, 2, CellKind::kString, "a\rb_x0041_&<", false},
                                           {0, 3, CellKind::kString, "", false},
                                           {1, 0, CellKind::kString, "inline", false},
                                           {1, 1, CellKind::kFormulaString, "plainx", false},
                                           {1, 2, CellKind::kBoolean, "TRUE", false},
                                           {1, 3, CellKind::kFormulaError, "#DIV/0!", false},
                                           {1, 4, CellKind::kFormulaNumber, "2", false},
                                           {1, 5, CellKind::kBlank, "", false},
                                           {3, 0, CellKind::kNumber, "0.0015", false},
                                           {3, 1, CellKind::kNumber, "1", false},
                                           {3, 2, CellKind::kNumber, "45292", true},
                                           {3, 3, CellKind::kNumber, "45293", true},
                                           {3, 4, CellKind::kNumber, "45294", false},
                                           {3, 7, CellKind::kNumber, "1.23456789012346E19", false},
                                           {4, 0, CellKind::kNumber, "7", false}}) {
    const GridCell* c = g.At(e.row, e.col);
    ASSERT_TRUE(c) << e.row << "," << e.col;
    EXPECT_EQ(c->kind, e.kind) << e.row << "," << e.col;
    EXPECT_EQ(c->text, e.text) << e.row << "," << e.col;
    EXPECT_EQ(c->date_format, e.date) << e.row << "," << e.col;
  }
  EXPECT_EQ(g.LastRow(), 4u);
  EXPECT_EQ(g.LastCol(), 7u);
  EXPECT_TRUE(ReadGrid(*wb, 1).Empty());
  EXPECT_THROW(wb->ReadSheet(2, g), ExcelError);
}

TEST(XlsxReaderTest, The1904DateSystemAndPrefixedNames) {
  TempFolder dir;
  auto parts = testing::XlsxParts([] {
    XlsxLayout s;
    s.date1904 = true;
    s.sheets.emplace_back("S", "");
    return s;
  }());
  // Element names with a namespace prefix, as some writers produce them.
  for (auto& [name, text] : parts)
    if (name == "xl/worksheets/sheet1.xml")
      text =
          "<x:worksheet xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><x:sheetData>"
          "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c><x:c r=\"B1\">"
          "<x:v>0</x:v></x:c></x:row></x:sheetData></x:worksheet>";
  testing::WriteZip((dir / "b.xlsx").string(), parts);
  auto wb = OpenWorkbook((dir / "b.xlsx").string());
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
  EXPECT_TRUE(date->date_format);  // yyyy年m月d日
  EXPECT_EQ(FormatDate(*SerialToDate(date->number, wb->Date1904())), "2024-02-29");
  EXPECT_EQ(TextAt(g, 2, 1), "3.25");
  EXPECT_EQ(TextAt(g, 3, 0), "  padded  ");
  EXPECT_EQ(TextAt(g, 3, 1), "TRUE");
  EXPECT_EQ(g.At(3, 2)->kind, CellKind::kFormulaError);
  EXPECT_EQ(TextAt(g, 3, 2), "#DIV/0!");
  EXPECT_EQ(g.At(3, 3)->kind, CellKind::kFormulaNumber);
  EXPECT_EQ(TextAt(g, 3, 3), "24");
  EXPECT_EQ(g.At(3, 4)->kind, CellKind::kFormulaString);
  EXPECT_EQ(TextAt(g, 3, 4), "ab");
  EXPECT_EQ(g.At(3, 5)->kind, CellKind::kFormulaBoolean);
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

// Reads an XmlInput to its end through reads of at most `step` bytes, from a source that
// hands out `rawStep` bytes at a time (so every split of a CR LF or a UTF-16 unit occurs).
std::string ReadAllInput(const std::string& raw, size_t raw_step, size_t step) {
  auto rest = std::make_shared<std::string_view>(raw);
  XmlInput in([rest, raw_step](char* buf, size_t n) {
    const size_t k = std::min({n, raw_step, rest->size()});
    std::memcpy(buf, rest->data(), k);
    rest->remove_prefix(k);
    return k;
  });
  std::string out;
  std::vector<char> buf(step);
  while (size_t got = in.Read(buf.data(), buf.size())) out.append(buf.data(), got);
  return out;
}

std::string Utf16(std::u16string_view s, bool big_endian, bool bom) {
  std::string out;
  if (bom) out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  }
  return out;
}

TEST(XmlInputTest, EncodingsAndLineEnds) {
  const std::u16string xml16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x\r\ny\rz\n\U0001F600€</a>";
  const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>x\ny\nz\n\U0001F600€</a>";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<a>plain</a>", "<a>plain</a>"},
      {"\xEF\xBB\xBF<a/>", "<a/>"},
      {"a\r\nb\r\rc\n\r", "a\nb\n\nc\n\n"},
      {"\r\n\r\n", "\n\n"},
      {Utf16(xml16, false, true), expected},
      {Utf16(xml16, true, true), expected},
      {Utf16(xml16, false, false), expected},  // no byte order mark: "<?" in two-byte units
      {Utf16(xml16, true, false), expected},
      {Utf16(u"<a/>", false, true) + "\x3C", "<a/>\xEF\xBF\xBD"},  // cut inside a unit
      {"\xFF\xFE\x3C", "\xEF\xBF\xBD"},
      {Utf16(u"a\xD83D", true, true), "a\xEF\xBF\xBD"},  // cut after a high surrogate
      {"", ""},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    for (size_t raw_step : {size_t{1}, size_t{3}, size_t{1} << 20})
      for (size_t step : {size_t{1}, size_t{2}, size_t{4096}})
        EXPECT_EQ(ReadAllInput(cases[i].first, raw_step, step), cases[i].second)
            << i << " " << raw_step << " " << step;
}

// Text and attribute values go through XML's end-of-line handling and attribute-value
// normalisation before the "_xHHHH_" escapes are decoded, in UTF-8 and UTF-16 parts alike.
TEST(XlsxReaderTest, LineEndsAndUtf16Parts) {
  TempFolder dir;
  XlsxLayout layout;
  layout.shared_strings =
      "<si><t>Hello\r\nFoo</t></si>"
      "<si><t>a&#13;\r\nb\rc</t></si>"
      "<si><t>_x000D_\r\n_x000D_&#10;</t></si>"
      "<si><t><![CDATA[c\r\nd]]></t></si>";
  layout.sheets.emplace_back(
      "Tab\tLine\r\nEnd&#10;Ref",
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" "
      "t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c><c r=\"E1\" t=\"inlineStr\"><is><t>in\r\nline</t></is></c>"
      "<c r=\"F1\" t=\"str\"><f>x</f><v>f\r\n&#13;</v></c></row>");
  const std::vector<std::string> texts = {"Hello\nFoo", "a\r\nb\nc", "\r\n\r\n", "c\nd", "in\nline", "f\n\r"};
  const testing::Parts utf8 = testing::XlsxParts(layout);
  auto convert = [](const std::string& s, bool big_endian, bool bom) {
    std::u16string u;
    for (char c : s) u += static_cast<char16_t>(static_cast<unsigned char>(c));  // the parts are ASCII
    return Utf16(u, big_endian, bom);
  };
  struct Variant {
    const char* name;
    bool utf16, big_endian, bom;
  };
  for (const Variant& v : {Variant{"utf8", false, false, false}, Variant{"utf16le", true, false, true},
                           Variant{"utf16be-declared", true, true, false}}) {
    testing::Parts parts = utf8;
    if (v.utf16)
      for (auto& [name, text] : parts) text = convert(text, v.big_endian, v.bom);
    const std::string path = (dir / (std::string(v.name) + ".xlsx")).string();
    testing::WriteZip(path, parts);
    auto wb = OpenWorkbook(path);
    EXPECT_EQ(wb->SheetNames(), std::vector<std::string>{"Tab Line End\nRef"}) << v.name;
    SheetGrid g = ReadGrid(*wb, 0);
    for (uint32_t c = 0; c < texts.size(); ++c) EXPECT_EQ(TextAt(g, 0, c), texts[c]) << v.name << " " << c;
  }
}

// The last row and column that hold a value (formatted blank cells left out).
std::pair<uint32_t, uint32_t> ValueRange(const SheetGrid& g) {
  uint32_t last_row = 0, last_col = 0;
  for (uint32_t r = g.FirstRow(); r <= g.LastRow(); ++r)
    for (uint32_t c = g.FirstCol(); c <= g.LastCol(); ++c)
      if (const GridCell* cell = g.At(r, c); cell && cell->kind != CellKind::kBlank) {
        last_row = std::max(last_row, r);
        last_col = std::max(last_col, c);
      }
  return {last_row, last_col};
}

// Workbooks as the programs our users have saved them.
TEST(RealWorkbookTest, ExcelMobileUtf16Parts) {
  // Excel Mobile: every XML part UTF-16LE with a byte order mark.
  auto wb = OpenWorkbook(FixturePath("xlsx_utf16_parts.xlsx"));
  EXPECT_EQ(wb->SheetNames(), (std::vector<std::string>{"Blatt1", "Blatt2", "Blatt3"}));
  SheetGrid g = ReadGrid(*wb, 0);
  EXPECT_EQ(TextAt(g, 0, 1), "Summe");
  EXPECT_EQ(TextAt(g, 1, 0), "40800");
  EXPECT_TRUE(g.At(1, 0)->date_format);
  EXPECT_EQ(g.At(1, 1)->kind, CellKind::kFormulaNumber);
  EXPECT_EQ(TextAt(g, 1, 1), "3.81");
}

TEST(RealWorkbookTest, Excel95) {
  // BIFF5 in a compound file, three sheets.
  auto wb = OpenWorkbook(FixturePath("excel95_biff5.xls"));
  EXPECT_EQ(wb->SheetNames().size(), 3u);
  SheetGrid g = ReadGrid(*wb, 0);
  EXPECT_EQ(TextAt(g, 0, 0), "Sample Excel Worksheet - Numbers and their Squares");
  EXPECT_EQ(TextAt(g, 3, 1), "Number");
  EXPECT_EQ(TextAt(g, 3, 2), "Square");
}

// A workbook whose BOF records carry an unusual version (0x0580) is read by the kind of
// its records: BIFF8 ones (a 16-byte BOF) or BIFF5/7 ones (an 8-byte BOF).
TEST(XlsReaderTest, UnusualBofVersionIsReadByItsRecords) {
  TempFolder dir;
  for (const auto& [name, bof] :
       {std::pair{"generic.xls", std::string("\x09\x08\x10\x00\x00\x06", 6)},
        std::pair{"biff5.xls", std::string("\x09\x08\x08\x00\x00\x05", 6)},
        std::pair{"excel95_biff5.xls", std::string("\x09\x08\x08\x00\x00\x05", 6)}}) {
    std::ifstream in(FixturePath(name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t patched = 0;
    for (size_t at = bytes.find(bof); at != std::string::npos; at = bytes.find(bof, at + 1)) {
      bytes[at + 4] = '\x80';  // version 0x0600 or 0x0500 becomes 0x0580
      if (bof[5] == '\x06') bytes[at + 5] = '\x05';
      ++patched;
    }
    ASSERT_GE(patched, 2u) << name;  // the globals and the sheets
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    auto original = OpenWorkbook(FixturePath(name));
    auto unusual = OpenWorkbook(path);
    ASSERT_EQ(unusual->SheetNames(), original->SheetNames()) << name;
    for (size_t i = 0; i < original->SheetNames().size(); ++i) {
      const SheetGrid a = ReadGrid(*original, i), b = ReadGrid(*unusual, i);
      EXPECT_FALSE(a.Empty() && i == 0) << name;
      EXPECT_EQ(a.LastRow(), b.LastRow()) << name << " sheet " << i;
      EXPECT_EQ(a.LastCol(), b.LastCol()) << name << " sheet " << i;
      for (uint32_t row = 0; !a.Empty() && row <= a.LastRow(); ++row)
        for (uint32_t col = 0; col <= a.LastCol(); ++col)
          EXPECT_EQ(TextAt(a, row, col), TextAt(b, row, col))
              << name << " sheet " << i << " " << row << "," << col;
    }
  }
}

TEST(RealWorkbookTest, Excel4Worksheet) {
  // One BIFF4 worksheet, no compound file.
  auto wb = OpenWorkbook(FixturePath("excel4_biff4.xls"));
  EXPECT_EQ(wb->SheetNames(), std::vector<std::string>{"excel4_biff4"});
  SheetGrid g = ReadGrid(*wb, 0);
  EXPECT_EQ(TextAt(g, 0, 0),
            "Table 10 -- Examination Coverage:  Recommended and Average Recommended Additional Tax After");
  EXPECT_EQ(ValueRange(g), std::make_pair(162u, 11u));
}

TEST(RealWorkbookTest, FormulaRecord0406) {
  // BIFF8 whose formula cells carry the older record number 0x0406.
  auto wb = OpenWorkbook(FixturePath("xls_formula_record_0406.xls"));
  SheetGrid g = ReadGrid(*wb, 0);
  const std::vector<std::vector<std::string>> rows = {{"Sum of Numbers", "Max of Numbers", "Dates?"},
                                                      {"1", "1", "38352"},
                                                      {"2", "2", "38353"},
                                                      {"3", "2", "38353"}};
  EXPECT_EQ(ValueRange(g), std::make_pair(3u, 2u));
  for (uint32_t r = 0; r < rows.size(); ++r)
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(TextAt(g, r, c), rows[r][c]) << r << "," << c;
  EXPECT_EQ(g.At(3, 1)->kind, CellKind::kFormulaNumber);
}

// Excel 2.x to 95 files from make_biff_fixtures.py: every cell record of each version,
// 8-bit text in the workbook's code page or, without one, the configured code page.
TEST(XlsReaderTest, OlderVersionsAndCodePages) {
  struct Expect {
    uint32_t row, col;
    CellKind kind;
    const char* text;
    bool date;
  };
  struct Case {
    const char* file;
    int biff;
    uint32_t code_page;
    std::vector<std::string> sheets;
    std::vector<Expect> cells;
  };
  using K = CellKind;
  const std::vector<Case> cases = {
      {"biff2.xls",
       2,
       936,
       {"biff2"},
       {{0, 0, K::kString, "科目余额", false},
        {0, 1, K::kNumber, "3.25", false},
        {0, 2, K::kNumber, "45292", true},
        {1, 0, K::kNumber, "42", false},
        {1, 1, K::kBoolean, "TRUE", false},
        {1, 2, K::kError, "#DIV/0!", false},
        {2, 0, K::kFormulaNumber, "24", false},
        {2, 1, K::kFormulaString, "ab", false},
        {2, 2, K::kBlank, "", false}}},
      {"biff3.xls",
       3,
       1252,
       {"biff3"},
       {{0, 0, K::kString, "Café", false},
        {0, 1, K::kNumber, "7", false},
        {0, 2, K::kNumber, "45292", true},
        {1, 0, K::kFormulaString, "x", false},
        {1, 1, K::kBoolean, "FALSE", false}}},
      {"biff4.xls",
       4,
       936,
       {"biff4"},
       {{0, 0, K::kString, "凭证号", false},
        {0, 1, K::kFormulaNumber, "1.5", false},
        {0, 2, K::kFormulaBoolean, "TRUE", false},
        {1, 0, K::kNumber, "45292", true},
        {1, 1, K::kFormulaError, "#N/A", false}}},
      {"biff5.xls",
       5,
       936,
       {"数据", "第二页"},  // the chart sheet between them holds no cells
       {{0, 0, K::kString, "摘要", false},
        {0, 1, K::kString, "金额", false},
        {1, 0, K::kNumber, "45292", true},
        {1, 1, K::kNumber, "100", false},
        {2, 0, K::kNumber, "1", false},
        {2, 2, K::kNumber, "3", false},
        {3, 1, K::kBlank, "", false},
        {3, 2, K::kFormulaString, "合计", false},
        {4, 0, K::kFormulaNumber, "12.5", false}}},
  };
  for (const Case& c : cases) {
    auto wb = OpenWorkbook(FixturePath(c.file));
    const auto* xls = dynamic_cast<const XlsWorkbook*>(wb.get());
    ASSERT_TRUE(xls) << c.file;
    EXPECT_EQ(xls->BiffVersion(), c.biff) << c.file;
    EXPECT_EQ(xls->CodePageNumber(), c.code_page) << c.file;
    EXPECT_EQ(wb->SheetNames(), c.sheets) << c.file;
    SheetGrid g = ReadGrid(*wb, 0);
    for (const Expect& e : c.cells) {
      const GridCell* cell = g.At(e.row, e.col);
      ASSERT_TRUE(cell) << c.file << " " << e.row << "," << e.col;
      EXPECT_EQ(cell->kind, e.kind) << c.file << " " << e.row << "," << e.col;
      EXPECT_EQ(cell->text, e.text) << c.file << " " << e.row << "," << e.col;
      EXPECT_EQ(cell->date_format, e.date) << c.file << " " << e.row << "," << e.col;
    }
  }
  EXPECT_EQ(TextAt(ReadGrid(*OpenWorkbook(FixturePath("biff5.xls")), 1), 0, 0), "第二页");
  // Without a CODEPAGE record the configured code page decides; with one, the record.
  WorkbookOptions western;
  western.fallback_code_page = 1252;
  EXPECT_EQ(TextAt(ReadGrid(*OpenWorkbook(FixturePath("biff2.xls"), western), 0), 0, 0), "¿ÆÄ¿Óà¶î");
  EXPECT_EQ(TextAt(ReadGrid(*OpenWorkbook(FixturePath("biff5.xls"), western), 0), 0, 0), "摘要");
  // An Excel 4.0 workbook of several sheets is refused by name.
  try {
    OpenWorkbook(FixturePath("biff4w.xls"));
    ADD_FAILURE() << "biff4w.xls opened";
  } catch (const ExcelError& e) {
    EXPECT_NE(std::string(e.what()).find("Excel 4.0 workbooks of several sheets are not supported"),
              std::string::npos)
        << e.what();
  }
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
  TempFolder dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream((dir / name).string(), std::ios::binary) << bytes;
    return (dir / name).string();
  };
  XlsxLayout bad;
  bad.sheets.emplace_back("S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>");
  testing::WriteXlsx((dir / "sst.xlsx").string(), bad);
  XlsxLayout bad_ref;
  bad_ref.sheets.emplace_back("S", "<row r=\"1\"><c r=\"A99999999\"><v>5</v></c></row>");
  testing::WriteXlsx((dir / "ref.xlsx").string(), bad_ref);
  testing::WriteZip((dir / "nowb.xlsx").string(), {{"a.txt", "x"}});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "missing.xlsx").string(), "cannot open"},
      {write("empty.xlsx", ""), "not an Excel workbook"},
      {write("text.xls", "hello, world"), "not an Excel workbook"},
      {write("trunc.xlsx", "PK\x03\x04garbage"), "cannot open workbook"},
      {(dir / "nowb.xlsx").string(), "no workbook part"},
      {write("cfb.xls", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\0')),
       "damaged .xls"},
      // Read whole into memory, so only a regular file: these would block or never end.
      {(dir / "pipe.xlsx").string(), "it is a FIFO (named pipe), not a regular file"},
      {"/dev/zero", "it is a character device, not a regular file"},
  };
  ASSERT_EQ(::mkfifo((dir / "pipe.xlsx").c_str(), 0600), 0);
  for (const auto& [path, text] : cases) {
    try {
      OpenWorkbook(path);
      ADD_FAILURE() << path;
    } catch (const ExcelError& e) {
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << path << ": " << e.what();
    }
  }
  for (const char* name : {"sst.xlsx", "ref.xlsx"}) {
    auto wb = OpenWorkbook((dir / name).string());
    SheetGrid g;
    EXPECT_THROW(wb->ReadSheet(0, g), ExcelError) << name;
  }
}

TEST(DamagedFileTest, CutAndFlippedFilesNeverCrash) {
  TempFolder dir;
  testing::WriteTemplate((dir / "t.xlsx").string());
  for (const std::string& src : {FixturePath("template.xls"), (dir / "t.xlsx").string()}) {
    std::ifstream in(src, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string bytes = all.str();
    ASSERT_GT(bytes.size(), 1000u);
    const std::string path = (dir / "damaged").string();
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

// A damaged number format costs only that format: its cells read as General, everything
// else as before. Damaged cell data still fails.
TEST(DamagedFileTest, DamagedFormatCostsOnlyItsFormat) {
  auto wb = OpenWorkbook(FixturePath("broken_format.xls"));
  SheetGrid g = ReadGrid(*wb, 0);
  const GridCell* date = g.At(1, 2);
  ASSERT_TRUE(date);
  EXPECT_FALSE(date->date_format);
  EXPECT_EQ(date->text, NumberText(date->number));
  EXPECT_EQ(TextAt(g, 1, 0), "苹果");
  EXPECT_EQ(TextAt(g, 3, 4), "ab");
  EXPECT_EQ(TextAt(ReadGrid(*wb, 1), 799, 0), "row00799-latin");

  // The same for the styles part of an .xlsx.
  TempFolder dir;
  XlsxLayout layout;
  layout.num_fmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>";
  layout.cell_formats = {0, 164};
  layout.sheets.emplace_back("S", "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>45292</v></c></row>");
  testing::Parts parts = testing::XlsxParts(layout);
  for (auto& [name, text] : parts)
    if (name == "xl/styles.xml") text.resize(text.find("<cellXfs") + 12);
  testing::WriteZip((dir / "styles.xlsx").string(), parts);
  SheetGrid styled = ReadGrid(*OpenWorkbook((dir / "styles.xlsx").string()), 0);
  EXPECT_EQ(TextAt(styled, 0, 0), "45292");
  EXPECT_FALSE(styled.At(0, 0)->date_format);

  // A BIFF3 label whose length runs past its record.
  std::ifstream in(FixturePath("biff3.xls"), std::ios::binary);
  std::ostringstream read;
  read << in.rdbuf();
  std::string bytes = std::move(read).str();
  size_t pos = 0;
  while (pos + 4 <= bytes.size() && !(bytes[pos] == '\x04' && bytes[pos + 1] == '\x02'))
    pos += 4 + (static_cast<unsigned char>(bytes[pos + 2]) | static_cast<unsigned char>(bytes[pos + 3]) << 8);
  ASSERT_LT(pos + 12, bytes.size());
  bytes[pos + 10] = '\x7F';
  std::ofstream((dir / "label.xls").string(), std::ios::binary) << bytes;
  auto damaged = OpenWorkbook((dir / "label.xls").string());
  SheetGrid cut;
  EXPECT_THROW(damaged->ReadSheet(0, cut), ExcelError);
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
  TempFolder dir;
  XlsxLayout layout;
  layout.shared_strings = "<si><r><t>a&amp;b</t></r><rPh><t>x</t></rPh></si><si><t>_x0041_</t></si>";
  layout.num_fmts = "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>";
  layout.cell_formats = {0, 164};
  layout.sheets.emplace_back(
      "S",
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>45292</v></c>"
      "<c r=\"C1\" t=\"inlineStr\"><is><t>i</t></is></c><c r=\"D1\" t=\"str\"><f>x</f>"
      "<v>s</v></c></row><row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c t=\"b\"><v>0</v></c></row>");
  const testing::Parts parts = testing::XlsxParts(layout);
  std::mt19937 rng(5);
  const std::string path = (dir / "x.xlsx").string();
  static const char kNoise[] = "<>/\"&;=x0 _";
  for (int i = 0; i < 300; ++i) {
    testing::Parts damaged = parts;
    auto& text = damaged[rng() % damaged.size()].second;
    if (text.empty()) continue;
    if (i % 2 == 0) {
      text.resize(rng() % text.size());
    } else {
      for (int k = 0; k < 1 + i % 6; ++k)
        text[rng() % text.size()] = kNoise[rng() % (sizeof kNoise)];  // the NUL included
    }
    testing::WriteZip(path, damaged);
    ReadEverything(path);
  }
}

}  // namespace
}  // namespace velmora::excel
