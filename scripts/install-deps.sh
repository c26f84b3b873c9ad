#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Velmora need, and
# the TypeScript compiler of the type checks (scripts/install-typescript.sh).
# Idempotent: installs only what is missing and stays quiet when all is there.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake pkg-config ninja-build clang libclang-rt-14-dev
  # the naming and layout checks (scripts/check-naming.sh, scripts/check-format.sh)
  clang-tidy clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  # packaging: the icon sizes are rendered from the SVG at build time; the package test
  # reads the stripped binaries and resolves symbols with their debug files
  librsvg2-bin binutils gdb
  # the package command (CPack reads the binaries with `file`) and the package test's
  # verdicts on it
  file lintian appstream desktop-file-utils
  # windows, browsers and the page-facing JavaScript engine
  libgtk-3-dev libwebkit2gtk-4.1-dev
  # engines
  libsqlite3-dev sqlite3 unixodbc-dev unixodbc odbc-mariadb tdsodbc libsqliteodbc
  # MariaDB results streamed through its client library (the ODBC driver holds them whole)
  libmariadb-dev
  mdbtools-dev libzip-dev libcurl4-openssl-dev zlib1g-dev libssl-dev
  # workbooks: test fixtures and the benchmark's anchors
  libxlsxwriter-dev libexpat1-dev python3-openpyxl python3-xlwt
  # tests: display, window manager, database server, tools
  # (xvfb-run needs xauth, which xvfb only recommends)
  xvfb xauth openbox xdotool xclip x11-utils mariadb-server mariadb-client python3 zip unzip
  # test certificates
  openssl
  dbus-x11 dbus-daemon at-spi2-core
  # a small private file system for the zip limits (unshare and mount of a tmpfs)
  util-linux mount
  # Chinese text in the pages
  fonts-wqy-microhei
  # screenshots for the documentation (xwd, xwdtopnm + pnmtopng)
  x11-apps netpbm
  # scripts/check-fresh-machine.sh: fresh Debian roots and a clone in them
  debootstrap git
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The page kit's tests (node --test) and its type checks (TypeScript through npm): Debian's
# nodejs and npm unless a node and an npm are on the PATH already (another packaging of
# Node.js provides both commands without Debian's npm package).
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

bash "$(dirname "$0")/install-typescript.sh"
