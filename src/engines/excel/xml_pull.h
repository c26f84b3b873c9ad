// A small streaming pull parser for the XML parts of a workbook. It reads its input in
// chunks from a source function and hands out one token at a time; names, attribute
// texts and character data are views into its buffer, valid until the next Next().
// The input goes through XmlInput first (UTF-16 parts, end-of-line handling). Namespace
// prefixes are dropped from element and attribute names. DTDs, comments and
// processing instructions are skipped. Not a validating parser: it checks only what it
// needs to stay within its buffer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "engines/excel/xml_input.h"

namespace velmora::excel {

class XmlPull {
 public:
  enum class Token { kStart, kEnd, kText, kEof };
  using Source = XmlInput::Source;

  // `what` names the input in error messages.
  XmlPull(Source source, std::string what);
  // Parses a text held in memory.
  static XmlPull FromText(std::string_view text, std::string what);

  // Throws ExcelError on input that is not XML.
  Token Next();

  std::string_view Name() const { return name_; }  // Start and End: local name
  bool SelfClosing() const { return self_closing_; }

  // Attributes of the current Start token, one per call; cursor starts at 0.
  bool NextAttr(size_t& cursor, std::string_view& name, std::string_view& raw_value) const;
  // The raw value of the attribute with this local name; empty when absent.
  std::string_view Attr(std::string_view name, bool* found = nullptr) const;
  // The attribute's value normalised as XML does for an attribute without a declared type:
  // every literal tab, LF and CR becomes a space, references are decoded (so "&#10;"
  // stays a line feed).
  std::string AttrText(std::string_view name) const;

  std::string_view RawText() const { return text_; }  // Text token, undecoded
  void AppendText(std::string& out) const;            // Text token, decoded

 private:
  bool Fill();  // false at the end of the input
  // Each returns false when the token is not complete in the buffer yet.
  bool TryText(Token& tok);
  bool TryMarkup(Token& tok, bool& skipped);  // at '<': one of the four below
  bool TryEndTag(Token& tok);
  bool TryStartTag(Token& tok);
  // "<!": a comment or DOCTYPE (skipped) or a CDATA section (a Text token).
  bool TryDeclaration(Token& tok, bool& skipped);
  // Skips up to and past end, searched from from (processing instructions, comments).
  bool TrySkipTo(size_t from, std::string_view end, bool& skipped);
  size_t Find(size_t from, char c) const;
  size_t Find(size_t from, std::string_view s) const;
  [[noreturn]] void Fail(const char* why) const;

  XmlInput input_;
  std::string what_;
  std::string buf_;
  size_t pos_ = 0;
  size_t filled_ = 0;
  bool eof_ = false;
  std::string_view name_, attrs_, text_;
  bool self_closing_ = false;
  bool cdata_ = false;
};

}  // namespace velmora::excel
