// How an Access column's type is kept in the SQLite copy of its table: the declared type
// written into the copy's CREATE TABLE (its first word names the Access type, the rest
// gives the affinity Jet's comparisons need), and the field kind read back from it when
// a result column comes from a table. Pure functions.
#pragma once

#include "engines/db/field_kind.h"

namespace velmora::db {

// ACE's "Large Number" (a signed 64-bit integer), a type libmdb 1.0 has no name for.
constexpr int kMdbBigInt = 0x13;

// `col_type` is libmdb's column type (MDB_TEXT, ...); `is_long_auto` marks an AutoNumber.
const char* DeclaredType(int col_type, bool is_long_auto);

// The field kind of a declared type written by DeclaredType; Other for anything else.
FieldKind KindOfDeclared(const char* decl);

}  // namespace velmora::db
