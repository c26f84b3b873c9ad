#!/bin/sh
# Replaces the amalgamation in this folder with the one better-sqlite3 ships in
# deps/sqlite3/ (the newest release, or the version given), fetched with `npm pack` in a
# scratch folder, and records both versions and the package's checksum in VERSION.
#   third_party/sqlite/refresh.sh [BETTER_SQLITE3_VERSION]
# Afterwards: rebuild, run the unit tests and bench/sqlite, and update README.md if
# better-sqlite3's own option set changed in a way that matters here.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
version=${1:-$(npm view better-sqlite3 version)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
npm pack --silent "better-sqlite3@$version" > /dev/null
tarball=$(ls better-sqlite3-*.tgz)
tar xzf "$tarball" package/deps
for f in sqlite3.c sqlite3.h sqlite3ext.h; do
  cp "package/deps/sqlite3/$f" "$here/$f"
done
sqlite_version=$(sed -n 's/^#define SQLITE_VERSION  *"\(.*\)"$/\1/p' "$here/sqlite3.h")
{
  echo "better-sqlite3 $version"
  echo "SQLite $sqlite_version"
  echo "source: npm package better-sqlite3@$version ($tarball), deps/sqlite3/"
  echo "package sha256: $(sha256sum "$tarball" | cut -d' ' -f1)"
  echo "fetched: $(date -u +%Y-%m-%d)"
} > "$here/VERSION"
cat "$here/VERSION"
