#!/usr/bin/env bash
# A throwaway MariaDB server for tests and benchmarks: runs as the current user, no
# systemd, listens on 127.0.0.1 only, keeps its data in a temporary folder.
#
#   mariadb-test-server.sh start [PORT]   prints shell assignments:
#       MARIADB_TEST_PORT=... MARIADB_TEST_DIR=... MARIADB_TEST_PID=...
#       MARIADB_TEST_SOCKET=... MARIADB_TEST_USER=... MARIADB_TEST_PASSWORD=...
#       MARIADB_TEST_DATABASE=...
#     (use: eval "$(scripts/mariadb-test-server.sh start)")
#   mariadb-test-server.sh stop DIR       stops the server of DIR and removes DIR
#
# Exit code 77 when mariadbd or mariadb-install-db is not installed (tests skip then).
# The user/password/database are fixed test values; the user may be overridden with
# MARIADB_TEST_USER / MARIADB_TEST_PASSWORD in the environment.
set -euo pipefail

find_tool() {
  local name=$1
  command -v "$name" 2>/dev/null && return 0
  for d in /usr/sbin /usr/bin /usr/local/sbin /usr/local/bin; do
    if [ -x "$d/$name" ]; then echo "$d/$name"; return 0; fi
  done
  return 1
}

free_port() {
  python3 - <<'EOF'
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])
s.close()
EOF
}

start() {
  local mariadbd install_db
  mariadbd=$(find_tool mariadbd) || { echo "mariadbd is not installed" >&2; exit 77; }
  install_db=$(find_tool mariadb-install-db) || { echo "mariadb-install-db is not installed" >&2; exit 77; }

  local port=${1:-}
  [ -n "$port" ] || port=$(free_port)
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-mariadb.XXXXXX")
  # A start that fails leaves nothing behind: no server, no folder.
  # shellcheck disable=SC2064
  trap "stop '$dir' 2>/dev/null" EXIT
  local user=${MARIADB_TEST_USER:-velmora}
  local password=${MARIADB_TEST_PASSWORD:-velmora-test}
  local database=${MARIADB_TEST_DATABASE:-velmora_test}

  # A temporary folder of its own: servers set up at the same time (parallel tests) would
  # otherwise meet in /tmp over their bootstrap's temporary tables.
  mkdir "$dir/tmp"
  # No host name lookups anywhere (containers and chroots may resolve none): the
  # accounts below name 127.0.0.1 and localhost, which need none.
  "$install_db" --no-defaults --skip-test-db --skip-name-resolve --auth-root-authentication-method=normal \
    --datadir="$dir/data" --tmpdir="$dir/tmp" >"$dir/install.log" 2>&1 || {
    echo "mariadb-install-db failed:" >&2; tail -20 "$dir/install.log" >&2; exit 1; }

  # SQL single-quoted literals: double any quote and backslash of the values.
  local q_user q_password
  q_user=$(printf '%s' "$user" | sed "s/\\\\/\\\\\\\\/g; s/'/''/g")
  q_password=$(printf '%s' "$password" | sed "s/\\\\/\\\\\\\\/g; s/'/''/g")
  cat >"$dir/init.sql" <<EOF
CREATE DATABASE IF NOT EXISTS \`$database\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
CREATE USER IF NOT EXISTS '$q_user'@'127.0.0.1' IDENTIFIED BY '$q_password';
CREATE USER IF NOT EXISTS '$q_user'@'localhost' IDENTIFIED BY '$q_password';
GRANT ALL PRIVILEGES ON *.* TO '$q_user'@'127.0.0.1' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$q_user'@'localhost' WITH GRANT OPTION;
FLUSH PRIVILEGES;
EOF

  "$mariadbd" --no-defaults --user="$(id -un)" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/mysqld.sock" \
    --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/mysqld.pid" \
    --skip-name-resolve --init-file="$dir/init.sql" --skip-log-bin --innodb-buffer-pool-size=32M \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --log-error="$dir/error.log" >/dev/null 2>&1 &
  local pid=$!
  echo "$pid" >"$dir/server.pid"

  # Ready when the init file has run and the TCP port answers.
  local i
  for i in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "mariadbd ended at start:" >&2; tail -20 "$dir/error.log" >&2 || true
      exit 1
    fi
    if grep -q "ready for connections" "$dir/error.log" 2>/dev/null; then
      break
    fi
    sleep 0.05
  done
  grep -q "ready for connections" "$dir/error.log" || {
    echo "mariadbd did not start in time:" >&2; tail -20 "$dir/error.log" >&2 || true; exit 1; }
  trap - EXIT

  echo "MARIADB_TEST_PORT=$port"
  echo "MARIADB_TEST_DIR=$dir"
  echo "MARIADB_TEST_PID=$pid"
  echo "MARIADB_TEST_SOCKET=$dir/mysqld.sock"
  printf 'MARIADB_TEST_USER=%q\n' "$user"
  printf 'MARIADB_TEST_PASSWORD=%q\n' "$password"
  printf 'MARIADB_TEST_DATABASE=%q\n' "$database"
}

stop() {
  local dir=${1:?usage: $0 stop DIR}
  case "$dir" in
    "${TMPDIR:-/tmp}"/velmora-mariadb.*) ;;
    *) echo "not a test server folder: $dir" >&2; exit 2 ;;
  esac
  if [ -f "$dir/server.pid" ]; then
    local pid
    pid=$(cat "$dir/server.pid")
    if kill "$pid" 2>/dev/null; then
      local i
      for i in $(seq 1 200); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  # A server still closing its files can add one while the folder goes: try again.
  local n
  for n in 1 2 3 4 5; do
    rm -rf -- "$dir" 2>/dev/null && [ ! -e "$dir" ] && return 0
    sleep 0.2
  done
  rm -rf -- "$dir"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start [PORT] | stop DIR" >&2; exit 2 ;;
esac
