#include "host/update/func_param.h"

#include <vector>

namespace velmora {
namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::vector<std::string_view> Pieces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t end = s.find(';', start);
    if (end == std::string_view::npos) end = s.size();
    if (end > start) out.push_back(s.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string EscapeFuncParamValue(std::string_view value) {
  std::string s(value);
  ReplaceAll(s, "=", "&eq%");
  ReplaceAll(s, ";", "&lim%");
  return s;
}

std::string UnescapeFuncParamValue(std::string_view value) {
  std::string s(value);
  ReplaceAll(s, "&eq%", "=");
  ReplaceAll(s, "&lim%", ";");
  return s;
}

void PutFuncParam(std::string& params, std::string_view name, std::string_view value) {
  std::string escaped = EscapeFuncParamValue(value);
  if (params.empty()) {
    params = std::string(name) + "=" + escaped;
    return;
  }
  std::vector<std::string_view> pieces = Pieces(params);
  for (size_t i = 0; i < pieces.size(); ++i) {
    std::string_view piece = pieces[i];
    if (!SameNameIgnoringCase(piece.substr(0, piece.find('=')), name)) continue;
    std::string rebuilt;
    for (size_t k = 0; k < pieces.size(); ++k) {
      std::string_view p = pieces[k];
      size_t eq = p.find('=');
      std::string_view piece_name = p.substr(0, eq);
      std::string_view piece_value = eq == std::string_view::npos ? std::string_view() : p.substr(eq + 1);
      rebuilt += piece_name;
      rebuilt += '=';
      rebuilt += k == i ? std::string_view(escaped) : piece_value;
      rebuilt += ';';
    }
    params = std::move(rebuilt);
    return;
  }
  if (!params.ends_with(';')) params += ';';
  params += std::string(name) + "=" + escaped;
}

std::string ReadFuncParam(std::string_view params, std::string_view name) {
  for (std::string_view piece : Pieces(params)) {
    size_t eq = piece.find('=');
    if (eq == std::string_view::npos) continue;
    if (!SameNameIgnoringCase(piece.substr(0, eq), name)) continue;
    std::string_view value = piece.substr(eq + 1);
    if (!value.empty()) return UnescapeFuncParamValue(value);
  }
  return "";
}

}  // namespace velmora
