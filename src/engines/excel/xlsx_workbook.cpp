#include "engines/excel/xlsx_workbook.h"

#include <algorithm>

#include "engines/excel/excel_error.h"
#include "engines/excel/number_format.h"
#include "engines/excel/text_codec.h"
#include "engines/excel/xlsx_cell_decoder.h"
#include "engines/excel/xlsx_fields.h"
#include "engines/excel/xlsx_sheet_parser.h"
#include "engines/excel/xml_pull.h"

namespace velmora::excel {

namespace {

using Tok = XmlPull::Token;

constexpr size_t kMaxSmallPart = 64u << 20;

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
  XlsxCellDecoder decoder(sst_, date1904_, sheetNames_[index]);
  XlsxSheetParser(x, decoder, xfIsDate_, sheetNames_[index], sink).Parse();
}

}  // namespace velmora::excel
