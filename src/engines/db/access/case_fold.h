// Unicode simple case folding (one code point to one code point) for Jet's text
// comparisons: letters of every cased script compare without regard to case, while
// accents, width and uncased scripts (Chinese) still count.
#pragma once

#include <string>
#include <string_view>

namespace velmora::db {

// The code point at s[i] (lenient UTF-8: a stray byte reads as itself); i moves past it.
char32_t NextCodePoint(std::string_view s, size_t& i);

char32_t FoldCase(char32_t c);

// Simple upper- and lower-case mappings (one code point each; "ß" stays "ß").
char32_t UpperCase(char32_t c);
char32_t LowerCase(char32_t c);

// The text with every code point folded / upper-cased / lower-cased.
std::string FoldText(std::string_view s);
std::string UpperText(std::string_view s);
std::string LowerText(std::string_view s);

// <0, 0 or >0 by the folded code points: the order ORDER BY and comparisons use.
int CompareFolded(std::string_view a, std::string_view b);

}  // namespace velmora::db
