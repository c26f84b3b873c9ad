// The Windows ("ANSI") code page of 8-bit text in files that do not reliably say which
// one wrote them: Access 97 (Jet 3) databases, and old workbooks without a code page
// record. Our users run Chinese (PRC) Windows, so it is 936 unless "app.config" names
// another ("access.jet3CodePage"). The database handler reads it with its other
// settings and hands it to the Access and workbook readers of each job.
#pragma once

#include "common/json_text.h"

#include <string>

namespace velmora {

inline constexpr int kDefaultAnsiCodePage = 936;

// "access.jet3CodePage" of "app.config" (a number, or text holding one); the default
// when it is missing or no code page number (outside 1 to 65535).
int AnsiCodePageFromConfig(const Json& config);

// The name iconv knows a Windows code page by, as Windows and workbooks number them
// ("CP936", "CP1252", 10000 and 32768 "MACINTOSH", 1200 "UTF-16LE", ...): the one table
// of code page names.
std::string IconvCodePageName(int code_page);

}  // namespace velmora
