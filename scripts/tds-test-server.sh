#!/usr/bin/env bash
# A SQL Server stand-in for tests (tests/support/tds_standin/tds_server.py): TDS 7.4 on
# 127.0.0.1, read by the real FreeTDS ODBC driver. Bounded in time; keeps its files in a
# temporary folder.
#
#   tds-test-server.sh start   prints shell assignments:
#       TDS_TEST_PORT=... TDS_TEST_SILENT_PORT=... (accepts, never answers)
#       TDS_TEST_CLOSED_PORT=... (nothing listens there)
#       TDS_TEST_DIR=... TDS_TEST_PID=... TDS_TEST_STATUS=... (JSON: logins, attentions, ...)
#       TDS_TEST_USER=... TDS_TEST_PASSWORD=...
#   tds-test-server.sh stop DIR
#
# Exit code 77 when /usr/bin/python3 or the FreeTDS ODBC driver is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
server="$here/../tests/support/tds_standin/tds_server.py"

start() {
  [ -x /usr/bin/python3 ] || { echo "/usr/bin/python3 is not installed" >&2; exit 77; }
  odbcinst -q -d -n FreeTDS >/dev/null 2>&1 || { echo "the FreeTDS ODBC driver is not registered" >&2; exit 77; }
  local dir
  dir=$(mktemp -d "${TMPDIR:-/tmp}/velmora-tds.XXXXXX")
  local user=sa password=velmora-secret-tds-1
  setsid timeout 1200 /usr/bin/python3 "$server" --port 0 --portfile "$dir/port" --pidfile "$dir/pid" \
    --silent-portfile "$dir/silent_port" --status "$dir/status.json" --log "$dir/server.log" \
    --lifetime 1190 --user "$user" --password "$password" >"$dir/stdout.txt" 2>&1 &
  local i
  for i in $(seq 1 200); do
    [ -s "$dir/port" ] && [ -s "$dir/silent_port" ] && [ -s "$dir/pid" ] && break
    sleep 0.05
  done
  [ -s "$dir/port" ] || { echo "the TDS stand-in did not start:" >&2; cat "$dir/stdout.txt" >&2; exit 1; }
  echo "TDS_TEST_PORT=$(cat "$dir/port")"
  echo "TDS_TEST_SILENT_PORT=$(cat "$dir/silent_port")"
  # A port nothing listens on: bound and closed again.
  echo "TDS_TEST_CLOSED_PORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
  echo "TDS_TEST_DIR=$dir"
  echo "TDS_TEST_PID=$(cat "$dir/pid")"
  echo "TDS_TEST_STATUS=$dir/status.json"
  echo "TDS_TEST_USER=$user"
  echo "TDS_TEST_PASSWORD=$password"
}

stop() {
  local dir=${1:?usage: $0 stop DIR}
  case "$dir" in
    "${TMPDIR:-/tmp}"/velmora-tds.*) ;;
    *) echo "not a stand-in folder: $dir" >&2; exit 2 ;;
  esac
  if [ -s "$dir/pid" ]; then
    local pid
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    local i
    for i in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  rm -rf -- "$dir"
}

case "${1:-}" in
  start) shift; start "$@" ;;
  stop) shift; stop "$@" ;;
  *) echo "usage: $0 start | stop DIR" >&2; exit 2 ;;
esac
