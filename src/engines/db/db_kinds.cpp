#include "engines/db/db_kinds.h"

#include <iterator>

namespace velmora::db {

// Each defined in its file under kinds/.
extern const DbKind kMssqlKind;
extern const DbKind kOracleKind;
extern const DbKind kMySqlKind;
extern const DbKind kAccessKind;
extern const DbKind kOdbcKind;

namespace {

// In the order the unknown-kind message names them.
const DbKind* const kKinds[] = {&kMssqlKind, &kOracleKind, &kMySqlKind, &kAccessKind, &kOdbcKind};

std::string KnownKindsText() {
  std::string text;
  for (size_t i = 0; i < std::size(kKinds); ++i) {
    if (i != 0) text += i + 1 == std::size(kKinds) ? " and " : ", ";
    text += kKinds[i]->driver_id;
  }
  return text;
}

}  // namespace

const DbKind* FindDbKind(const ConnectionParams& params, std::string& msg) {
  auto id = params.Get("DriverID");
  if (!id || id->empty()) {
    msg = "The connection description has no DriverID";
    return nullptr;
  }
  for (const DbKind* kind : kKinds)
    if (EqualsNoCase(*id, kind->driver_id)) return kind;
  msg = "Driver ID [" + *id + "] is unknown; known are " + KnownKindsText();
  return nullptr;
}

}  // namespace velmora::db
