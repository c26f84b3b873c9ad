// Numbers as the readers show them: the plain decimal text with at most 15 significant
// digits ("1234.5", "0.3", "1E20", "1.5E-6"), the same text JsonWrite gives a double.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::excel {

// Appends the text of v to out.
void AppendNumberText(std::string& out, double v);
std::string NumberText(double v);

// A number as a workbook stores it in text ("12", "-0.5", "1.5E-3"), blanks around it
// allowed. No value when the text is not a number.
std::optional<double> ParseNumber(std::string_view text);

// True when `text` is already exactly what AppendNumberText writes for its value, so a
// reader can copy it instead of formatting again.
bool IsCanonicalNumberText(std::string_view text);

}  // namespace velmora::excel
