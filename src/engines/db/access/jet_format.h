// Jet's Format function: named and custom formats for numbers and dates, with the
// regional defaults of a Chinese (PRC) Windows, which is what our users' Access runs on.
#pragma once

#include "engines/db/access/jet_values.h"

#include <string>
#include <string_view>

namespace velmora::db {

// Whether the format shows a date or time ("Short Date", "yyyy-mm-dd", "hh:nn", ...)
// rather than a number ("0.00", "Standard", "Percent", ...).
bool IsDateFormat(std::string_view format);

std::string FormatDate(const JetDate& date, std::string_view format);
// An empty format gives the number as CStr writes it.
std::string FormatNumber(double value, std::string_view format);

// The regional defaults (Windows' zh-CN locale: LOCALE_SSHORTDATE "yyyy/M/d",
// LOCALE_SLONGDATE "yyyy'年'M'月'd'日'", LOCALE_STIMEFORMAT "H:mm:ss").
std::string ShortDateText(const JetDate& date);
std::string GeneralDateText(const JetDate& date);

}  // namespace velmora::db
