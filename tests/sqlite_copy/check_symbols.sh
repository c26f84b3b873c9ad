#!/bin/sh
# Fails when a binary's dynamic symbol table names any sqlite3_ symbol, defined or
# undefined: a defined one would be exported (and could interpose the system SQLite
# loaded into the same process), an undefined one would be taken from the system SQLite.
#   check_symbols.sh BINARY...
status=0
for binary in "$@"; do
  if [ ! -f "$binary" ]; then
    echo "missing: $binary"
    status=1
    continue
  fi
  found=$(nm -D "$binary" | grep -E ' sqlite3_' || true)
  if [ -n "$found" ]; then
    echo "$binary has SQLite symbols in its dynamic table:"
    echo "$found" | head -20
    status=1
  elif readelf -d "$binary" | grep -q 'NEEDED.*libsqlite3'; then
    echo "$binary needs the system libsqlite3"
    status=1
  else
    echo "$binary: no SQLite symbols"
  fi
done
exit $status
