#include "engines/excel/template_workbook_reader.h"
#include "engines/excel/stopping_sink.h"

#include "engines/excel/date_serial.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/number_text.h"
#include "engines/excel/sheet_grid.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

const std::string kLedgerInfo = "账簿信息";
const std::string kBalances = "科目余额表";
const std::string kAuxInfo = "辅助信息";
const std::string kAuxBalances = "辅助余额表";
const std::string kVouchers = "凭证";

// A sheet whose rows times columns go past this is not an import template.
constexpr size_t kMaxBodyValues = 20'000'000;

Json Failed(const std::string& message) {
  Json r = Json::object();
  r["header"] = Json{{"success", false}, {"message", message}};
  return r;
}

Json Succeeded(Json body) {
  Json r = Json::object();
  r["header"] = Json{{"success", true}, {"message", ""}};
  r["body"] = std::move(body);
  return r;
}

std::u32string ToChars(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t n = 1;
    if (c >= 0xF0) {
      cp = c & 0x07;
      n = 4;
    } else if (c >= 0xE0) {
      cp = c & 0x0F;
      n = 3;
    } else if (c >= 0xC0) {
      cp = c & 0x1F;
      n = 2;
    }
    if (i + n > s.size()) {
      cp = 0xFFFD;
      n = 1;
    } else
      for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string FromChars(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) AppendUtf8(out, c);
  return out;
}

std::string CellText(const SheetGrid& g, uint32_t row, uint32_t col) {
  const GridCell* c = g.At(row, col);
  return c ? c->text : std::string();
}

}  // namespace

TemplateWorkbookReader::TemplateWorkbookReader(WorkbookOptions options) : options_(options) {}
TemplateWorkbookReader::~TemplateWorkbookReader() = default;

Status TemplateWorkbookReader::SetFileName(const std::string& path) {
  return ExcelStatusOf([&] { workbook_ = OpenWorkbook(path, options_); });
}

void TemplateWorkbookReader::LoadGrid(const std::string& sheet, SheetGrid& grid) const {
  if (!workbook_) throw ExcelError("no workbook loaded");
  auto index = workbook_->FindSheet(sheet);
  if (!index) throw ExcelError("the workbook has no sheet " + sheet);
  StoppingSink sink(grid, stop_.get());
  workbook_->ReadSheet(*index, sink);
  grid.Finish();
}

Result<Json> TemplateWorkbookReader::LoadData() const {
  std::optional<Json> sheet;
  const Status loaded = ExcelStatusOf([&] { sheet = LoadSheet(); });
  if (!loaded.IsOk()) return loaded;
  if (!sheet) return Status::InvalidInput("the template has no sheet " + sheet_name_);
  return std::move(*sheet);
}

std::optional<Json> TemplateWorkbookReader::LoadSheet() const {
  using T = ColumnType;
  if (sheet_name_ == kLedgerInfo) return LoadLedgerInfo();
  if (sheet_name_ == kBalances) {
    std::vector<T> types(5, T::kText);
    types.insert(types.end(), 12, T::kAmount);
    return ReadSheet(types, {0, 1});
  }
  if (sheet_name_ == kAuxInfo) return ReadSheet(std::vector<T>(7, T::kText), {0, 1, 2});
  if (sheet_name_ == kAuxBalances) {
    std::vector<T> types(8, T::kText);
    types.insert(types.end(), 12, T::kAmount);
    return ReadSheet(types, {0, 1, 2, 3, 4});
  }
  if (sheet_name_ == kVouchers) {
    return ReadSheet({T::kText, T::kText, T::kText, T::kText, T::kText, T::kText, T::kAmount, T::kAmount,
                      T::kAmount, T::kAmount, T::kAmount, T::kText, T::kText, T::kAmount, T::kText},
                     {0, 1, 2, 4});
  }
  return std::nullopt;
}

Json TemplateWorkbookReader::LoadLedgerInfo() const {
  SheetGrid g;
  LoadGrid(kLedgerInfo, g);
  // Values stand in column B, rows 2 to 8.
  auto b = [&](int row) { return Trim(CellText(g, static_cast<uint32_t>(row - 1), 1)); };
  Json row = Json::array();
  row.push_back(b(2));
  row.push_back(b(3));
  if (CellText(g, 3, 1).empty()) return Failed("账簿信息页签中，导入期初年月字段有误，请检查！");
  if (!CheckCodeStructure(CellText(g, 5, 1))) return Failed("账簿信息页签中，科目代码结构字段有误，请检查！");

  const GridCell* period = g.At(3, 1);
  std::optional<CivilDate> date;
  if (period && IsNumberKind(period->kind) && period->date_format)
    date = SerialToDate(period->number, workbook_->Date1904());
  if (date && date->year != 1899) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d", date->year);
    row.push_back(std::string(buf));
    std::snprintf(buf, sizeof buf, "%02d", date->month);
    row.push_back(std::string(buf));
  } else {
    const std::u32string t = ToChars(Trim(CellText(g, 3, 1)));
    row.push_back(FromChars(std::u32string_view(t).substr(0, 4)));
    // Between the first 年 and the first 月, with a 0 in front, the last two characters.
    const size_t y = t.find(U'年'), m = t.find(U'月');
    const long long from = y == std::u32string::npos ? 0 : static_cast<long long>(y) + 1;
    const long long to = m == std::u32string::npos ? -1 : static_cast<long long>(m);
    std::u32string month = U"0";
    if (to > from) month += t.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
    if (month.size() > 2) month = month.substr(month.size() - 2);
    row.push_back(FromChars(month));
  }
  for (int r = 5; r <= 8; ++r) row.push_back(b(r));
  return Succeeded(Json::array({std::move(row)}));
}

Json TemplateWorkbookReader::ReadSheet(const std::vector<ColumnType>& types,
                                       const std::vector<uint32_t>& keys) const {
  try {
    SheetGrid g;
    LoadGrid(sheet_name_, g);
    Json body = Json::array();
    if (g.Empty()) return Succeeded(std::move(body));
    const bool vouchers = sheet_name_ == kVouchers;
    const size_t width = static_cast<size_t>(g.LastCol()) - g.FirstCol() + 1;
    size_t values = 0;
    // The first three rows of the used range are headings.
    for (uint64_t r64 = uint64_t{g.FirstRow()} + 3; r64 <= g.LastRow(); ++r64) {
      const auto r = static_cast<uint32_t>(r64);
      bool keyed = true;
      for (uint32_t k : keys) {
        const GridCell* c = g.At(r, k);
        if (!c || c->kind == CellKind::kBlank || c->kind == CellKind::kNone || c->text.empty()) {
          keyed = false;
          break;
        }
      }
      if (!keyed) continue;
      values += width;
      if (values > kMaxBodyValues) throw ExcelError("sheet too large");
      Json row = Json::array();
      for (uint32_t col = g.FirstCol(); col <= g.LastCol(); ++col) {
        const GridCell* c = g.At(r, col);
        const std::string text = c ? c->text : std::string();
        // Columns past the template's list are read as text.
        const ColumnType type = col < types.size() ? types[col] : ColumnType::kText;
        if (type == ColumnType::kAmount) {
          if (c && IsNumberKind(c->kind))
            row.push_back(c->number);
          else
            row.push_back(ParseAmount(text));
          continue;
        }
        if (vouchers && col == 0 && c && IsNumberKind(c->kind) && c->date_format) {
          auto d = SerialToDate(c->number, workbook_->Date1904());
          if (d && d->year != 1899) {
            row.push_back(FormatDate(*d));
            continue;
          }
        }
        row.push_back(Trim(text));
      }
      body.push_back(std::move(row));
    }
    return Succeeded(std::move(body));
  } catch (const std::exception&) {
    Json r = Failed("读取" + sheet_name_ + "失败");
    r["body"] = Json::array();
    return r;
  }
}

bool TemplateWorkbookReader::CheckCodeStructure(const std::string& text) {
  if (text.empty()) return true;
  // Split at "-" the way a delimited list is read: blanks end a part too, and blanks
  // around a "-" are skipped; a trailing "-" gives an empty last part.
  auto blank = [](char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; };
  std::vector<std::string> parts;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n && blank(text[i])) ++i;
  while (i < n) {
    size_t s = i;
    while (i<n&& static_cast<unsigned char>(text[i])> ' ' && text[i] != '-') ++i;
    parts.push_back(text.substr(s, i - s));
    while (i < n && blank(text[i])) ++i;
    if (i < n && text[i] == '-') {
      if (i + 1 == n) parts.emplace_back();
      ++i;
      while (i < n && blank(text[i])) ++i;
    }
    if (i < n && text[i] == '\0') break;
  }
  for (const auto& p : parts)
    if (ParseCount(p) == 0) return false;
  return true;
}

long long TemplateWorkbookReader::ParseCount(const std::string& part) {
  std::string_view t = TrimView(part);
  if (t.empty()) return 0;
  long long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return 0;
    v = v > 100'000'000'000LL ? v : v * 10 + (c - '0');
  }
  return v;
}

double TemplateWorkbookReader::ParseAmount(const std::string& text) {
  std::string s;
  for (char c : text)
    if (c != ',') s += c;
  std::string_view t = TrimView(s);
  if (t.empty()) return 0;
  for (char c : t)
    if (c != '-' && c != '.' && (c < '0' || c > '9')) return 0;
  if (auto v = ParseNumber(t)) return *v;
  return 0;
}

}  // namespace velmora::excel
