// How columns and values of MariaDB's text protocol become field kinds and cells, so
// that a result read through the client library answers exactly what the same result
// answers through MariaDB's ODBC driver (which reports these SQL types and hands over
// these values).
#pragma once

#include "engines/db/field_kind.h"

#include <mysql.h>

namespace velmora::db {

// The kind the ODBC path gives a column of this type: binary character set means
// binary data, UNSIGNED_FLAG picks the unsigned kinds, AUTO_INCREMENT_FLAG marks an
// INT column as AutoInc, BIT(1) is a boolean and wider BITs binary.
FieldKind MariaDbFieldKind(const MYSQL_FIELD& field);

// A value as the text protocol delivers it (data null for NULL) as the cell the ODBC
// path makes of it: integers and floating-point numbers parsed, decimals and times as
// their text (times without a fraction), dates and date-times in parts (all-zero ones
// are NULL, as the ODBC driver gives them), binary kinds NULL. Views point into data.
CellValue MariaDbCell(FieldKind kind, const char* data, unsigned long length);

}  // namespace velmora::db
