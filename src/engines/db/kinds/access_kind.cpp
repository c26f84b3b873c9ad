// Access files ("MSAcc"), read without ODBC (access/).
#include "engines/db/access/access_connection.h"
#include "engines/db/db_kinds.h"

namespace velmora::db {

namespace {

std::unique_ptr<DbConnection> Connect(const ConnectRequest& request, std::string& msg) {
  // "SystemDB" (the workgroup file) is accepted; reading the file does not need it.
  AccessOptions options;
  options.password = request.params.GetOr("Password");
  options.jet3_code_page = request.settings.jet3_code_page;
  return AccessConnection::Connect(request.params.GetOr("Database"), options, msg);
}

}  // namespace

extern const DbKind kAccessKind{"MSAcc", &Connect};

}  // namespace velmora::db
