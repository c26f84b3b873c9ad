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
std::string ResolveTarget(const std::string& base_dir, const std::string& target) {
  std::string joined = !target.empty() && target[0] == '/' ? target.substr(1) : base_dir + target;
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
  std::string workbook_part = "xl/workbook.xml";
  if (zip_.Has("_rels/.rels")) {
    for (const auto& r : ReadRelations("_rels/.rels"))
      if (EndsWith(r.type, "/officeDocument")) {
        workbook_part = r.target;
        break;
      }
  }
  if (!zip_.Has(workbook_part)) throw ExcelError("not an Excel workbook: " + path + " has no workbook part");
  const std::string rels_part =
      DirOf(workbook_part) + "_rels/" + workbook_part.substr(DirOf(workbook_part).size()) + ".rels";
  std::vector<Relation> rels;
  if (zip_.Has(rels_part)) rels = ReadRelations(rels_part);
  ReadWorkbook(workbook_part, rels);
  std::string styles_part, sst_part;
  for (const auto& r : rels) {
    if (EndsWith(r.type, "/styles"))
      styles_part = r.target;
    else if (EndsWith(r.type, "/sharedStrings"))
      sst_part = r.target;
  }
  if (styles_part.empty() && zip_.Has("xl/styles.xml")) styles_part = "xl/styles.xml";
  if (sst_part.empty() && zip_.Has("xl/sharedStrings.xml")) sst_part = "xl/sharedStrings.xml";
  if (!styles_part.empty() && zip_.Has(styles_part)) {
    // Styles describe no cell value: damaged ones cost the number formats (every cell
    // reads as General), not the workbook.
    try {
      ReadStyles(styles_part);
    } catch (const ExcelError&) {
      xf_is_date_.clear();
    }
  }
  if (!sst_part.empty() && zip_.Has(sst_part)) ReadSharedStrings(sst_part);
}

std::vector<XlsxWorkbook::Relation> XlsxWorkbook::ReadRelations(const std::string& part) const {
  std::vector<Relation> out;
  const std::string text = zip_.ReadAll(part, kMaxSmallPart);
  // Targets of the package's own relationships are relative to the folder above _rels/.
  std::string base = DirOf(part);
  if (EndsWith(base, "_rels/")) base.resize(base.size() - 6);
  XmlPull x = XmlPull::FromText(text, part);
  for (Tok t; (t = x.Next()) != Tok::kEof;) {
    if (t != Tok::kStart || x.Name() != "Relationship") continue;
    if (x.AttrText("TargetMode") == "External") continue;
    out.push_back(Relation{x.AttrText("Id"), x.AttrText("Type"), ResolveTarget(base, x.AttrText("Target"))});
  }
  return out;
}

void XlsxWorkbook::ReadWorkbook(const std::string& part, const std::vector<Relation>& rels) {
  const std::string text = zip_.ReadAll(part, kMaxSmallPart);
  XmlPull x = XmlPull::FromText(text, part);
  for (Tok t; (t = x.Next()) != Tok::kEof;) {
    if (t != Tok::kStart) continue;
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
      sheet_names_.push_back(std::move(name));
      sheet_parts_.push_back(rel ? rel->target : std::string());
    }
  }
}

void XlsxWorkbook::ReadStyles(const std::string& part) {
  XmlPull x = PullPart(zip_, part);
  NumberFormats formats;
  std::vector<uint32_t> xf_format;
  int in_num_fmts = 0, in_cell_xfs = 0;
  for (Tok t; (t = x.Next()) != Tok::kEof;) {
    if (t == Tok::kStart) {
      std::string_view n = x.Name();
      if (n == "numFmts") {
        if (!x.SelfClosing()) ++in_num_fmts;
      } else if (n == "cellXfs") {
        if (!x.SelfClosing()) ++in_cell_xfs;
      } else if (n == "numFmt" && in_num_fmts) {
        uint32_t id = 0;
        if (ParseUint(x.Attr("numFmtId"), id)) formats.Add(id, x.AttrText("formatCode"));
      } else if (n == "xf" && in_cell_xfs) {
        uint32_t id = 0;
        if (!ParseUint(x.Attr("numFmtId"), id)) id = 0;
        xf_format.push_back(id);
      }
    } else if (t == Tok::kEnd) {
      if (x.Name() == "numFmts" && in_num_fmts)
        --in_num_fmts;
      else if (x.Name() == "cellXfs" && in_cell_xfs)
        --in_cell_xfs;
    }
  }
  xf_is_date_.resize(xf_format.size());
  for (size_t i = 0; i < xf_format.size(); ++i) xf_is_date_[i] = formats.IsDate(xf_format[i]) ? 1 : 0;
}

void XlsxWorkbook::ReadSharedStrings(const std::string& part) {
  XmlPull x = PullPart(zip_, part);
  std::vector<std::pair<size_t, size_t>> spans;
  std::string cur;
  int phonetic = 0;
  bool in_t = false, in_si = false;
  for (Tok t; (t = x.Next()) != Tok::kEof;) {
    switch (t) {
      case Tok::kStart: {
        std::string_view n = x.Name();
        if (n == "t") {
          in_t = in_si && phonetic == 0 && !x.SelfClosing();
        } else if (n == "si") {
          cur.clear();
          in_si = true;
          if (x.SelfClosing()) {
            spans.emplace_back(sst_text_.size(), 0);
            in_si = false;
          }
        } else if (n == "rPh") {
          if (!x.SelfClosing()) ++phonetic;
        } else if (n == "sst") {
          uint32_t count = 0;
          if (ParseUint(x.Attr("uniqueCount"), count)) spans.reserve(std::min<uint32_t>(count, 1u << 20));
        }
        break;
      }
      case Tok::kText:
        if (in_t) x.AppendText(cur);
        break;
      case Tok::kEnd: {
        std::string_view n = x.Name();
        if (n == "t") {
          in_t = false;
        } else if (n == "rPh") {
          if (phonetic) --phonetic;
        } else if (n == "si" && in_si) {
          DecodeOfficeEscapes(cur);
          spans.emplace_back(sst_text_.size(), cur.size());
          sst_text_ += cur;
          in_si = false;
        }
        break;
      }
      case Tok::kEof: break;
    }
  }
  sst_.reserve(spans.size());
  for (auto [off, len] : spans) sst_.emplace_back(sst_text_.data() + off, len);
}

size_t XlsxWorkbook::EstimateCells(size_t index) const {
  if (index >= sheet_parts_.size() || sheet_parts_[index].empty()) return 0;
  // A cell with a value takes at least about 20 bytes of XML.
  return static_cast<size_t>(std::min<uint64_t>(zip_.StatedSize(sheet_parts_[index]) / 20, 50'000'000));
}

void XlsxWorkbook::ReadSheet(size_t index, CellSink& sink) const {
  if (index >= sheet_parts_.size())
    throw ExcelError("the workbook has no sheet at position " + std::to_string(index));
  const std::string& part = sheet_parts_[index];
  if (part.empty() || !zip_.Has(part)) throw ExcelError("sheet part missing: " + sheet_names_[index]);
  XmlPull x = PullPart(zip_, part);
  XlsxCellDecoder decoder(sst_, date1904_, sheet_names_[index]);
  XlsxSheetParser(x, decoder, xf_is_date_, sheet_names_[index], sink).Parse();
}

}  // namespace velmora::excel
