#include "engines/db/odbc_handles.h"

#include "common/utf8.h"

#include <vector>

namespace velmora::db {

namespace {

// Every record's message, or only those of an error class.
std::string Diagnostics(SQLSMALLINT handle_type, SQLHANDLE handle, bool errors_only) {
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
    if (errors_only && state[0] == u'0' && (state[1] == u'0' || state[1] == u'1' || state[1] == u'2'))
      continue;
    size_t n = std::min<size_t>(static_cast<size_t>(len), text.size() - 1);
    std::u16string_view msg(reinterpret_cast<const char16_t*>(text.data()), n);
    if (!out.empty()) out += '\n';
    out += Utf16ToUtf8(msg);
  }
  return out;
}

}  // namespace

std::string OdbcDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  return Diagnostics(handle_type, handle, false);
}

std::string OdbcErrorDiagnostics(SQLSMALLINT handle_type, SQLHANDLE handle) {
  return Diagnostics(handle_type, handle, true);
}

}  // namespace velmora::db
