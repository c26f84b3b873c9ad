#include "engines/db/odbc_handles.h"

#include "common/utf8.h"

#include <vector>

namespace velmora::db {

std::string OdbcDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  std::string out;
  if (handle == SQL_NULL_HANDLE) return out;
  for (SQLSMALLINT rec = 1; rec < 20; ++rec) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    std::vector<SQLWCHAR> text(1024);
    SQLRETURN r = SQLGetDiagRecW(handle_type, handle, rec, state, &native, text.data(),
                                 static_cast<SQLSMALLINT>(text.size()), &len);
    if (r == SQL_SUCCESS_WITH_INFO && len >= static_cast<SQLSMALLINT>(text.size())) {
      text.resize(static_cast<size_t>(len) + 1);
      r = SQLGetDiagRecW(handle_type, handle, rec, state, &native, text.data(),
                         static_cast<SQLSMALLINT>(text.size()), &len);
    }
    if (!SQL_SUCCEEDED(r)) break;
    size_t n = std::min<size_t>(static_cast<size_t>(len), text.size() - 1);
    std::u16string_view msg(reinterpret_cast<const char16_t*>(text.data()), n);
    if (!out.empty()) out += '\n';
    out += Utf16ToUtf8(msg);
  }
  return out;
}

}  // namespace velmora::db
