#include "engines/excel/xml_pull.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engines/excel/excel_error.h"
#include "engines/excel/text_codec.h"

namespace velmora::excel {

namespace {

constexpr size_t kChunk = 1 << 16;
constexpr size_t kMaxToken = 64u << 20;  // one tag or text run above this is not a workbook

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view LocalName(std::string_view n) {
  size_t colon = n.rfind(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

}  // namespace

XmlPull::XmlPull(Source source, std::string what) : input_(std::move(source)), what_(std::move(what)) {
  buf_.resize(kChunk);
}

XmlPull XmlPull::FromText(std::string_view text, std::string what) {
  auto rest = std::make_shared<std::string_view>(text);
  return XmlPull(
      [rest](char* buf, size_t n) {
        size_t k = std::min(n, rest->size());
        std::memcpy(buf, rest->data(), k);
        rest->remove_prefix(k);
        return k;
      },
      std::move(what));
}

void XmlPull::Fail(const char* why) const { throw ExcelError("malformed XML in " + what_ + ": " + why); }

bool XmlPull::Fill() {
  if (eof_) return false;
  if (pos_ > 0) {
    std::memmove(buf_.data(), buf_.data() + pos_, filled_ - pos_);
    filled_ -= pos_;
    pos_ = 0;
  }
  if (filled_ == buf_.size()) {
    if (buf_.size() >= kMaxToken) Fail("element or text too long");
    buf_.resize(buf_.size() * 2);
  }
  size_t got = input_.Read(buf_.data() + filled_, buf_.size() - filled_);
  if (got == 0) {
    eof_ = true;
    return false;
  }
  filled_ += got;
  return true;
}

size_t XmlPull::Find(size_t from, char c) const {
  if (from >= filled_) return std::string::npos;
  const void* hit = std::memchr(buf_.data() + from, c, filled_ - from);
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - buf_.data()) : std::string::npos;
}

size_t XmlPull::Find(size_t from, std::string_view s) const {
  if (from >= filled_) return std::string::npos;
  std::string_view hay(buf_.data() + from, filled_ - from);
  size_t k = hay.find(s);
  return k == std::string_view::npos ? std::string::npos : from + k;
}

bool XmlPull::TryText(Token& tok) {
  size_t lt = Find(pos_, '<');
  if (lt == std::string::npos) {
    if (!eof_) return false;
    lt = filled_;
  }
  text_ = std::string_view(buf_.data() + pos_, lt - pos_);
  cdata_ = false;
  pos_ = lt;
  tok = Token::kText;
  return true;
}

bool XmlPull::TryMarkup(Token& tok, bool& skipped) {
  skipped = false;
  const size_t p = pos_ + 1;
  if (p >= filled_) return false;
  switch (buf_[p]) {
    case '/': return TryEndTag(tok);
    case '?': return TrySkipTo(p, "?>", skipped);
    case '!': return TryDeclaration(tok, skipped);
    default: return TryStartTag(tok);
  }
}

bool XmlPull::TryEndTag(Token& tok) {
  const char* b = buf_.data();
  const size_t p = pos_ + 2;  // after "</"
  size_t gt = Find(p, '>');
  if (gt == std::string::npos) return false;
  size_t s = p, e = gt;
  while (s < e && IsBlank(b[s])) ++s;
  while (e > s && IsBlank(b[e - 1])) --e;
  name_ = LocalName(std::string_view(b + s, e - s));
  pos_ = gt + 1;
  tok = Token::kEnd;
  return true;
}

bool XmlPull::TrySkipTo(size_t from, std::string_view end, bool& skipped) {
  size_t e = Find(from, end);
  if (e == std::string::npos) return false;
  pos_ = e + end.size();
  skipped = true;
  return true;
}

bool XmlPull::TryDeclaration(Token& tok, bool& skipped) {
  const char* b = buf_.data();
  if (filled_ - pos_ < 9) return false;
  if (std::memcmp(b + pos_, "<!--", 4) == 0) return TrySkipTo(pos_ + 4, "-->", skipped);
  if (std::memcmp(b + pos_, "<![CDATA[", 9) == 0) {
    size_t e = Find(pos_ + 9, "]]>");
    if (e == std::string::npos) return false;
    text_ = std::string_view(b + pos_ + 9, e - pos_ - 9);
    cdata_ = true;
    pos_ = e + 3;
    tok = Token::kText;
    return true;
  }
  // <!DOCTYPE ...> possibly with an internal subset in brackets.
  const size_t p = pos_ + 1;
  size_t gt = Find(p, '>');
  if (gt == std::string::npos) return false;
  size_t br = Find(p, '[');
  if (br != std::string::npos && br < gt) {
    size_t e = Find(br, "]>");
    if (e == std::string::npos) return false;
    gt = e + 1;
  }
  pos_ = gt + 1;
  skipped = true;
  return true;
}

bool XmlPull::TryStartTag(Token& tok) {
  // The name, then attributes up to a '>' outside quotes.
  const char* b = buf_.data();
  const size_t p = pos_ + 1;
  size_t q = p;
  while (q < filled_ && !IsBlank(b[q]) && b[q] != '>' && b[q] != '/') ++q;
  if (q >= filled_) return false;
  if (q == p) Fail("empty element name");
  name_ = LocalName(std::string_view(b + p, q - p));
  size_t a = q;
  for (;;) {
    if (q >= filled_) return false;
    char c = b[q];
    if (c == '>') break;
    if (c == '"' || c == '\'') {
      size_t e = Find(q + 1, c);
      if (e == std::string::npos) return false;
      q = e + 1;
      continue;
    }
    ++q;
  }
  self_closing_ = q > a && b[q - 1] == '/';
  attrs_ = std::string_view(b + a, q - a - (self_closing_ ? 1 : 0));
  pos_ = q + 1;
  tok = Token::kStart;
  return true;
}

XmlPull::Token XmlPull::Next() {
  for (;;) {
    if (pos_ >= filled_) {
      if (!Fill()) return Token::kEof;
      continue;
    }
    Token tok = Token::kEof;
    if (buf_[pos_] != '<') {
      if (TryText(tok)) return tok;
    } else {
      bool skipped = false;
      if (TryMarkup(tok, skipped)) {
        if (skipped) continue;
        return tok;
      }
      if (eof_) Fail("unexpected end");
    }
    if (!Fill() && buf_[pos_] == '<') Fail("unexpected end");
  }
}

bool XmlPull::NextAttr(size_t& cursor, std::string_view& name, std::string_view& value) const {
  const std::string_view s = attrs_;
  size_t i = cursor;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size()) return false;
  size_t ns = i;
  while (i < s.size() && s[i] != '=' && !IsBlank(s[i])) ++i;
  size_t ne = i;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size() || s[i] != '=') {
    // A name without a value: not XML, skip it.
    name = LocalName(s.substr(ns, ne - ns));
    value = {};
    cursor = i;
    return ne > ns;
  }
  ++i;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) {
    cursor = s.size();
    return false;
  }
  char quote = s[i++];
  size_t vs = i;
  size_t ve = s.find(quote, vs);
  if (ve == std::string_view::npos) ve = s.size();
  name = LocalName(s.substr(ns, ne - ns));
  value = s.substr(vs, ve - vs);
  cursor = ve < s.size() ? ve + 1 : s.size();
  return true;
}

std::string_view XmlPull::Attr(std::string_view want, bool* found) const {
  size_t cur = 0;
  std::string_view n, v;
  while (NextAttr(cur, n, v)) {
    if (n == want) {
      if (found) *found = true;
      return v;
    }
  }
  if (found) *found = false;
  return {};
}

std::string XmlPull::AttrText(std::string_view want) const {
  std::string out;
  AppendXmlAttributeText(out, Attr(want));
  return out;
}

void XmlPull::AppendText(std::string& out) const {
  if (cdata_)
    out.append(text_);
  else
    AppendXmlText(out, text_);
}

}  // namespace velmora::excel
