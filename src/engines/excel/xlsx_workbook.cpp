#include "engines/excel/xlsx_workbook.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "engines/excel/date_serial.h"
#include "engines/excel/excel_error.h"
#include "engines/excel/number_format.h"
#include "engines/excel/number_text.h"
#include "engines/excel/text_codec.h"
#include "engines/excel/xml_pull.h"

namespace velmora::excel {

namespace {

using Tok = XmlPull::Token;

constexpr size_t kMaxSmallPart = 64u << 20;
constexpr uint32_t kMaxRows = 1048576;
constexpr uint32_t kMaxCols = 16384;

XmlPull PullPart(const ZipArchive& zip, const std::string& part) {
  auto reader = std::make_shared<ZipEntryReader>(zip.Open(part));
  return XmlPull([reader](char* buf, size_t n) { return reader->Read(buf, n); }, part);
}

std::string DirOf(const std::string& part) {
  size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Joins a relationship target to the folder of its source part and folds "." and "..".
std::string ResolveTarget(const std::string& baseDir, const std::string& target) {
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : baseDir + target;
  std::vector<std::string> parts;
  size_t b = 0;
  while (b <= joined.size()) {
    size_t e = joined.find('/', b);
    if (e == std::string::npos) e = joined.size();
    std::string seg = joined.substr(b, e - b);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    b = e + 1;
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool ParseUint(std::string_view s, uint32_t& v) {
  s = TrimView(s);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "AB12" -> column 27, row 11 (zero-based). Either part may be missing.
bool ParseCellRef(std::string_view ref, uint32_t& col, bool& hasCol, uint32_t& row, bool& hasRow) {
  size_t i = 0;
  uint32_t c = 0;
  while (i < ref.size()) {
    char ch = static_cast<char>(ref[i] & ~0x20);
    if (ch < 'A' || ch > 'Z') break;
    c = c * 26 + static_cast<uint32_t>(ch - 'A' + 1);
    if (c > kMaxCols) return false;
    ++i;
  }
  hasCol = i > 0;
  if (hasCol) col = c - 1;
  uint32_t r = 0;
  size_t ds = i;
  while (i < ref.size() && ref[i] >= '0' && ref[i] <= '9') {
    r = r * 10 + static_cast<uint32_t>(ref[i] - '0');
    if (r > kMaxRows) return false;
    ++i;
  }
  if (i != ref.size()) return false;
  hasRow = i > ds;
  if (hasRow) {
    if (r == 0) return false;
    row = r - 1;
  }
  return true;
}

// ISO 8601 date/time of a t="d" cell.
std::optional<double> ParseIsoDate(std::string_view s, bool date1904) {
  s = TrimView(s);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0;
  double sec = 0;
  auto num = [&](size_t at, size_t len, int& out) {
    if (at + len > s.size()) return false;
    auto r = std::from_chars(s.data() + at, s.data() + at + len, out);
    return r.ec == std::errc() && r.ptr == s.data() + at + len;
  };
  if (!num(0, 4, y) || s.size() < 10 || s[4] != '-' || !num(5, 2, mo) || s[7] != '-' || !num(8, 2, d))
    return std::nullopt;
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > 31) return std::nullopt;
  if (s.size() >= 16 && s[10] == 'T' && num(11, 2, h) && s[13] == ':' && num(14, 2, mi)) {
    if (s.size() >= 19 && s[16] == ':') {
      size_t e = 17;
      while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == '.')) ++e;
      std::from_chars(s.data() + 17, s.data() + e, sec);
    }
  }
  return DateToSerial(y, mo, d, (h * 3600.0 + mi * 60.0 + sec) / 86400.0, date1904);
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(const std::string& path) : zip_(path) {
  std::string workbookPart = "xl/workbook.xml";
  if (zip_.Has("_rels/.rels")) {
    for (const auto& r : ReadRelations("_rels/.rels"))
      if (EndsWith(r.type, "/officeDocument")) {
        workbookPart = r.target;
        break;
      }
  }
  if (!zip_.Has(workbookPart)) throw ExcelError("not an Excel workbook: " + path + " has no workbook part");
  const std::string relsPart = DirOf(workbookPart) + "_rels/" + workbookPart.substr(DirOf(workbookPart).size()) + ".rels";
  std::vector<Relation> rels;
  if (zip_.Has(relsPart)) rels = ReadRelations(relsPart);
  ReadWorkbook(workbookPart, rels);
  std::string stylesPart, sstPart;
  for (const auto& r : rels) {
    if (EndsWith(r.type, "/styles")) stylesPart = r.target;
    else if (EndsWith(r.type, "/sharedStrings")) sstPart = r.target;
  }
  if (stylesPart.empty() && zip_.Has("xl/styles.xml")) stylesPart = "xl/styles.xml";
  if (sstPart.empty() && zip_.Has("xl/sharedStrings.xml")) sstPart = "xl/sharedStrings.xml";
  if (!stylesPart.empty() && zip_.Has(stylesPart)) {
    // Styles describe no cell value: damaged ones cost the number formats (every cell
    // reads as General), not the workbook.
    try {
      ReadStyles(stylesPart);
    } catch (const ExcelError&) {
      xfIsDate_.clear();
    }
  }
  if (!sstPart.empty() && zip_.Has(sstPart)) ReadSharedStrings(sstPart);
}

std::vector<XlsxWorkbook::Relation> XlsxWorkbook::ReadRelations(const std::string& part) const {
  std::vector<Relation> out;
  const std::string text = zip_.ReadAll(part, kMaxSmallPart);
  // Targets of the package's own relationships are relative to the folder above _rels/.
  std::string base = DirOf(part);
  if (EndsWith(base, "_rels/")) base.resize(base.size() - 6);
  XmlPull x = XmlPull::FromText(text, part);
  for (Tok t; (t = x.Next()) != Tok::Eof;) {
    if (t != Tok::Start || x.Name() != "Relationship") continue;
    if (x.AttrText("TargetMode") == "External") continue;
    out.push_back(Relation{x.AttrText("Id"), x.AttrText("Type"), ResolveTarget(base, x.AttrText("Target"))});
  }
  return out;
}

void XlsxWorkbook::ReadWorkbook(const std::string& part, const std::vector<Relation>& rels) {
  const std::string text = zip_.ReadAll(part, kMaxSmallPart);
  XmlPull x = XmlPull::FromText(text, part);
  for (Tok t; (t = x.Next()) != Tok::Eof;) {
    if (t != Tok::Start) continue;
    if (x.Name() == "workbookPr") {
      std::string v = x.AttrText("date1904");
      date1904_ = v == "1" || v == "true";
    } else if (x.Name() == "sheet") {
      const std::string id = x.AttrText("id");
      const Relation* rel = nullptr;
      for (const auto& r : rels)
        if (r.id == id) rel = &r;
      // Chart, dialog and macro sheets hold no cells: only worksheets count.
      if (rel && !EndsWith(rel->type, "/worksheet")) continue;
      std::string name = x.AttrText("name");
      DecodeOfficeEscapes(name);
      sheetNames_.push_back(std::move(name));
      sheetParts_.push_back(rel ? rel->target : std::string());
    }
  }
}

void XlsxWorkbook::ReadStyles(const std::string& part) {
  XmlPull x = PullPart(zip_, part);
  NumberFormats formats;
  std::vector<uint32_t> xfFormat;
  int inNumFmts = 0, inCellXfs = 0;
  for (Tok t; (t = x.Next()) != Tok::Eof;) {
    if (t == Tok::Start) {
      std::string_view n = x.Name();
      if (n == "numFmts") {
        if (!x.SelfClosing()) ++inNumFmts;
      } else if (n == "cellXfs") {
        if (!x.SelfClosing()) ++inCellXfs;
      } else if (n == "numFmt" && inNumFmts) {
        uint32_t id = 0;
        if (ParseUint(x.Attr("numFmtId"), id)) formats.Add(id, x.AttrText("formatCode"));
      } else if (n == "xf" && inCellXfs) {
        uint32_t id = 0;
        if (!ParseUint(x.Attr("numFmtId"), id)) id = 0;
        xfFormat.push_back(id);
      }
    } else if (t == Tok::End) {
      if (x.Name() == "numFmts" && inNumFmts) --inNumFmts;
      else if (x.Name() == "cellXfs" && inCellXfs) --inCellXfs;
    }
  }
  xfIsDate_.resize(xfFormat.size());
  for (size_t i = 0; i < xfFormat.size(); ++i) xfIsDate_[i] = formats.IsDate(xfFormat[i]) ? 1 : 0;
}

void XlsxWorkbook::ReadSharedStrings(const std::string& part) {
  XmlPull x = PullPart(zip_, part);
  std::vector<std::pair<size_t, size_t>> spans;
  std::string cur;
  int phonetic = 0;
  bool inT = false, inSi = false;
  for (Tok t; (t = x.Next()) != Tok::Eof;) {
    switch (t) {
      case Tok::Start: {
        std::string_view n = x.Name();
        if (n == "t") {
          inT = inSi && phonetic == 0 && !x.SelfClosing();
        } else if (n == "si") {
          cur.clear();
          inSi = true;
          if (x.SelfClosing()) {
            spans.emplace_back(sstText_.size(), 0);
            inSi = false;
          }
        } else if (n == "rPh") {
          if (!x.SelfClosing()) ++phonetic;
        } else if (n == "sst") {
          uint32_t count = 0;
          if (ParseUint(x.Attr("uniqueCount"), count)) spans.reserve(std::min<uint32_t>(count, 1u << 20));
        }
        break;
      }
      case Tok::Text:
        if (inT) x.AppendText(cur);
        break;
      case Tok::End: {
        std::string_view n = x.Name();
        if (n == "t") {
          inT = false;
        } else if (n == "rPh") {
          if (phonetic) --phonetic;
        } else if (n == "si" && inSi) {
          DecodeOfficeEscapes(cur);
          spans.emplace_back(sstText_.size(), cur.size());
          sstText_ += cur;
          inSi = false;
        }
        break;
      }
      case Tok::Eof: break;
    }
  }
  sst_.reserve(spans.size());
  for (auto [off, len] : spans) sst_.emplace_back(sstText_.data() + off, len);
}

size_t XlsxWorkbook::EstimateCells(size_t index) const {
  if (index >= sheetParts_.size() || sheetParts_[index].empty()) return 0;
  // A cell with a value takes at least about 20 bytes of XML.
  return static_cast<size_t>(std::min<uint64_t>(zip_.StatedSize(sheetParts_[index]) / 20, 50'000'000));
}

void XlsxWorkbook::ReadSheet(size_t index, CellSink& sink) const {
  if (index >= sheetParts_.size()) throw ExcelError("the workbook has no sheet at position " + std::to_string(index));
  const std::string& part = sheetParts_[index];
  if (part.empty() || !zip_.Has(part)) throw ExcelError("sheet part missing: " + sheetNames_[index]);
  XmlPull x = PullPart(zip_, part);

  uint32_t row = 0, nextCol = 0;
  bool anyRow = false;
  // The cell being read.
  Cell cell;
  char type = 'n';
  bool hasF = false, hasV = false, inCell = false, inV = false, inIs = false, inT = false;
  int phonetic = 0;
  std::string value, scratch;

  auto emit = [&]() {
    cell.textStable = false;
    cell.number = 0;
    cell.text = {};
    switch (type) {
      case 's': {
        uint32_t idx = 0;
        if (!hasV) { cell.kind = CellKind::Blank; break; }
        if (!ParseUint(value, idx) || idx >= sst_.size())
          throw ExcelError("damaged sheet " + sheetNames_[index] + ": shared string index out of range");
        cell.kind = CellKind::String;
        cell.text = sst_[idx];
        cell.textStable = true;
        break;
      }
      case 'i':
        if (!hasV) { cell.kind = CellKind::Blank; break; }
        DecodeOfficeEscapes(value);
        cell.kind = hasF ? CellKind::FormulaString : CellKind::String;
        cell.text = value;
        break;
      case 'S':  // t="str": a formula's string result
        if (!hasV && !hasF) { cell.kind = CellKind::Blank; break; }
        DecodeOfficeEscapes(value);
        cell.kind = hasF ? CellKind::FormulaString : CellKind::String;
        cell.text = value;
        break;
      case 'b': {
        if (!hasV) { cell.kind = CellKind::Blank; break; }
        std::string_view v = TrimView(value);
        bool on = v == "1" || v == "true";
        cell.kind = hasF ? CellKind::FormulaBoolean : CellKind::Boolean;
        cell.number = on ? 1 : 0;
        cell.text = on ? "TRUE" : "FALSE";
        break;
      }
      case 'e':
        cell.kind = hasF ? CellKind::FormulaError : CellKind::Error;
        cell.text = value;
        break;
      case 'd': {
        auto serial = hasV ? ParseIsoDate(value, date1904_) : std::nullopt;
        if (!serial) { cell.kind = hasV ? CellKind::String : CellKind::Blank; cell.text = value; break; }
        cell.kind = hasF ? CellKind::FormulaNumber : CellKind::Number;
        cell.number = *serial;
        cell.dateFormat = true;
        scratch.clear();
        AppendNumberText(scratch, *serial);
        cell.text = scratch;
        break;
      }
      default: {
        if (!hasV) { cell.kind = CellKind::Blank; break; }
        std::string_view v = TrimView(value);
        auto num = ParseNumber(v);
        if (!num) {  // not a number after all: keep the text
          cell.kind = CellKind::String;
          cell.text = value;
          break;
        }
        cell.kind = hasF ? CellKind::FormulaNumber : CellKind::Number;
        cell.number = *num;
        if (IsCanonicalNumberText(v)) {
          cell.text = v;
        } else {
          scratch.clear();
          AppendNumberText(scratch, *num);
          cell.text = scratch;
        }
        break;
      }
    }
    sink.OnCell(cell);
  };

  auto startCell = [&]() {
    cell = Cell{};
    type = 'n';
    hasF = hasV = inV = inIs = inT = false;
    phonetic = 0;
    value.clear();
    uint32_t style = 0;
    bool hasRef = false;
    size_t cur = 0;
    std::string_view n, v;
    while (x.NextAttr(cur, n, v)) {
      if (n == "r") {
        uint32_t c = 0, r = 0;
        bool hc = false, hr = false;
        if (!ParseCellRef(TrimView(v), c, hc, r, hr) || !hc)
          throw ExcelError("damaged sheet " + sheetNames_[index] + ": bad cell reference");
        cell.col = c;
        cell.row = hr ? r : row;
        hasRef = true;
      } else if (n == "s") {
        if (!ParseUint(v, style)) style = 0;
      } else if (n == "t") {
        if (v == "s") type = 's';
        else if (v == "inlineStr") type = 'i';
        else if (v == "str") type = 'S';
        else if (v == "b") type = 'b';
        else if (v == "e") type = 'e';
        else if (v == "d") type = 'd';
        else type = 'n';
      }
    }
    if (!hasRef) {
      if (nextCol >= kMaxCols) throw ExcelError("damaged sheet " + sheetNames_[index] + ": too many columns");
      cell.col = nextCol;
      cell.row = row;
    }
    nextCol = cell.col + 1;
    cell.dateFormat = style < xfIsDate_.size() && xfIsDate_[style];
  };

  bool inSheetData = false;
  for (Tok t; (t = x.Next()) != Tok::Eof;) {
    if (t == Tok::Text) {
      if (inV || inT) {
        if (type == 'n' || type == 's' || type == 'b') value.append(x.RawText());
        else x.AppendText(value);
      }
      continue;
    }
    std::string_view n = x.Name();
    if (t == Tok::Start) {
      if (n.size() == 1) {
        switch (n[0]) {
          case 'c':
            if (!inSheetData) break;
            startCell();
            if (x.SelfClosing()) {
              emit();
            } else {
              inCell = true;
            }
            continue;
          case 'v':
            if (inCell && !x.SelfClosing()) inV = hasV = true;
            continue;
          case 'f':
            if (inCell) hasF = true;
            continue;
          case 't':
            if (inIs && phonetic == 0 && !x.SelfClosing()) inT = hasV = true;
            continue;
          default:
            break;
        }
      }
      if (n == "row") {
        if (!inSheetData) continue;
        uint32_t r = 0;
        bool found = false;
        std::string_view rv = x.Attr("r", &found);
        if (found) {
          if (!ParseUint(rv, r) || r == 0 || r > kMaxRows)
            throw ExcelError("damaged sheet " + sheetNames_[index] + ": bad row number");
          row = r - 1;
        } else {
          row = anyRow ? row + 1 : 0;
          if (row >= kMaxRows) throw ExcelError("damaged sheet " + sheetNames_[index] + ": too many rows");
        }
        anyRow = true;
        nextCol = 0;
      } else if (n == "is") {
        if (inCell && !x.SelfClosing()) inIs = true;
        if (inCell) hasV = true;
      } else if (n == "rPh") {
        if (inIs && !x.SelfClosing()) ++phonetic;
      } else if (n == "sheetData") {
        if (x.SelfClosing()) break;
        inSheetData = true;
      }
    } else {  // End
      if (n.size() == 1) {
        switch (n[0]) {
          case 'c':
            if (inCell) {
              inCell = false;
              emit();
            }
            continue;
          case 'v':
            inV = false;
            continue;
          case 't':
            inT = false;
            continue;
          default:
            break;
        }
      }
      if (n == "is") inIs = false;
      else if (n == "rPh") { if (phonetic) --phonetic; }
      else if (n == "sheetData") break;
    }
  }
}

}  // namespace velmora::excel
