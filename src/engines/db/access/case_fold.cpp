#include "engines/db/access/case_fold.h"

#include "common/utf8.h"

#include <glib.h>

#include <algorithm>
#include <iterator>

namespace velmora::db {

namespace {

struct Fold {
  char32_t from;
  char32_t to;
};

constexpr Fold kFolds[] = {
#include "engines/db/access/case_fold_table.inc"
};

template <char32_t (*Map)(char32_t)>
std::string MapText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = NextCodePoint(s, i);
    const char32_t m = Map(c);
    if (m == c)
      out.append(s.substr(start, i - start));  // also keeps a stray byte as it was
    else
      AppendUtf8(out, m);
  }
  return out;
}

}  // namespace

char32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  const size_t n = Utf8SequenceLength(s, i);
  if (n == 0) {
    ++i;
    return b0;
  }
  char32_t c = n == 2 ? (b0 & 0x1Fu) : n == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
  for (size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3Fu);
  i += n;
  return c;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  const auto* it = std::lower_bound(std::begin(kFolds), std::end(kFolds), c,
                                    [](const Fold& f, char32_t v) { return f.from < v; });
  return it != std::end(kFolds) && it->from == c ? it->to : c;
}

char32_t UpperCase(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  return g_unichar_toupper(c);
}

char32_t LowerCase(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  return g_unichar_tolower(c);
}

std::string FoldText(std::string_view s) { return MapText<FoldCase>(s); }
std::string UpperText(std::string_view s) { return MapText<UpperCase>(s); }
std::string LowerText(std::string_view s) { return MapText<LowerCase>(s); }

int CompareFolded(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldCase(NextCodePoint(a, i));
    const char32_t y = FoldCase(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace velmora::db
