#include "engines/db/odbc_connection.h"

#include "engines/db/connection_params.h"
#include "framework/utf16.h"

#include <cstring>
#include <vector>

namespace velmora::db {

namespace {

// How a column's value is read from the driver.
enum class Fetch { None, Int, UInt, Double, Bit, Text, Decimal, Date, Timestamp, TimeText };

struct TColumnReader {
  Fetch fetch = Fetch::None;
  // The current row's value, filled by Next.
  bool null = true;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  unsigned char bit = 0;
  SQL_DATE_STRUCT date{};
  SQL_TIMESTAMP_STRUCT ts{};
  std::u16string text;  // wide text, grown as needed
  size_t text_len = 0;
  char narrow[128] = {};
};

FieldKind KindOf(SQLSMALLINT type, bool is_unsigned, bool auto_increment) {
  switch (type) {
    case SQL_CHAR: return FieldKind::FixedChar;
    case SQL_WCHAR: return FieldKind::FixedWideChar;
    case SQL_VARCHAR: return FieldKind::String;
    case SQL_WVARCHAR: return FieldKind::WideString;
    case SQL_LONGVARCHAR: return FieldKind::Memo;
    case SQL_WLONGVARCHAR: return FieldKind::WideMemo;
    case SQL_GUID: return FieldKind::Guid;
    case SQL_TINYINT: return is_unsigned ? FieldKind::UInt8 : FieldKind::Int8;
    case SQL_SMALLINT: return is_unsigned ? FieldKind::UInt16 : FieldKind::Int16;
    case SQL_INTEGER:
      if (auto_increment) return FieldKind::AutoInc;
      return is_unsigned ? FieldKind::UInt32 : FieldKind::Int32;
    case SQL_BIGINT: return is_unsigned ? FieldKind::UInt64 : FieldKind::Int64;
    case SQL_BIT: return FieldKind::Boolean;
    case SQL_REAL: return FieldKind::Single;
    case SQL_FLOAT:
    case SQL_DOUBLE: return FieldKind::Double;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return FieldKind::Bcd;
    case SQL_TYPE_DATE:
    case SQL_DATE: return FieldKind::Date;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154: /* SQL Server time(n) */ return FieldKind::Time;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return FieldKind::DateTime;
    case -155: /* SQL Server datetimeoffset */ return FieldKind::WideString;
    case -152: /* SQL Server xml */ return FieldKind::WideMemo;
    case -150: /* SQL Server sql_variant */ return FieldKind::WideString;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return FieldKind::Blob;
    default: return FieldKind::Other;
  }
}

Fetch FetchOf(FieldKind kind) {
  switch (kind) {
    case FieldKind::String:
    case FieldKind::WideString:
    case FieldKind::Memo:
    case FieldKind::WideMemo:
    case FieldKind::FixedChar:
    case FieldKind::FixedWideChar:
    case FieldKind::Guid: return Fetch::Text;
    case FieldKind::UInt32:
    case FieldKind::UInt64: return Fetch::UInt;
    case FieldKind::Int8:
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::Int64:
    case FieldKind::UInt8:
    case FieldKind::UInt16:
    case FieldKind::AutoInc: return Fetch::Int;
    case FieldKind::Boolean: return Fetch::Bit;
    case FieldKind::Single:
    case FieldKind::Double: return Fetch::Double;
    case FieldKind::Currency:
    case FieldKind::Bcd:
    case FieldKind::FmtBcd: return Fetch::Decimal;
    case FieldKind::Date: return Fetch::Date;
    case FieldKind::Time: return Fetch::TimeText;
    case FieldKind::DateTime:
    case FieldKind::Timestamp: return Fetch::Timestamp;
    case FieldKind::Blob:
    case FieldKind::Other: return Fetch::None;
  }
  return Fetch::None;
}

class TOdbcCursor : public TResultCursor {
 public:
  TOdbcCursor(TOdbcStmt stmt, std::vector<TFieldDef> fields, size_t max_rows, std::string secret)
      : stmt_(std::move(stmt)), fields_(std::move(fields)), max_rows_(max_rows), secret_(std::move(secret)) {
    readers_.resize(fields_.size());
    for (size_t c = 0; c < fields_.size(); ++c) readers_[c].fetch = FetchOf(fields_[c].kind);
  }

  ~TOdbcCursor() override {
    if (stmt_) SQLCloseCursor(stmt_.get());
  }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Next(std::string& msg) override {
    if (max_rows_ != 0 && rows_ >= max_rows_) return false;
    SQLRETURN r = SQLFetch(stmt_.get());
    if (r == SQL_NO_DATA) return false;
    if (!SQL_SUCCEEDED(r)) return Fail(msg);
    ++rows_;
    for (size_t c = 0; c < readers_.size(); ++c)
      if (!Read(static_cast<SQLUSMALLINT>(c + 1), readers_[c])) return Fail(msg);
    return true;
  }

  TCellValue Cell(size_t column) override {
    TCellValue v;
    const TColumnReader& r = readers_[column];
    if (r.null) return v;
    using T = TCellValue::Type;
    switch (r.fetch) {
      case Fetch::None: break;
      case Fetch::Int: v.type = T::Int; v.i = r.i; break;
      case Fetch::UInt: v.type = T::UInt; v.u = r.u; break;
      case Fetch::Double: v.type = T::Float; v.d = r.d; break;
      case Fetch::Bit: v.type = T::Bool; v.b = r.bit != 0; break;
      case Fetch::Text: v.type = T::Utf16; v.s16 = std::u16string_view(r.text.data(), r.text_len); break;
      case Fetch::Decimal: v.type = T::Utf8; v.s8 = r.narrow; break;
      case Fetch::TimeText: {
        // "hh:mm:ss[.fff]" (MySQL may give more hours or a sign): the seconds part only.
        std::string_view t(r.narrow);
        if (auto dot = t.find('.'); dot != std::string_view::npos) t = t.substr(0, dot);
        v.type = T::Utf8;
        v.s8 = t;
        break;
      }
      case Fetch::Date:
        v.type = T::DateTime;
        v.dt = {r.date.year, r.date.month, r.date.day, 0, 0, 0};
        break;
      case Fetch::Timestamp:
        v.type = T::DateTime;
        v.dt = {r.ts.year, r.ts.month, r.ts.day, r.ts.hour, r.ts.minute, r.ts.second};
        break;
    }
    return v;
  }

 private:
  bool Fail(std::string& msg) {
    msg = OdbcDiagnostics(SQL_HANDLE_STMT, stmt_.get());
    if (msg.empty()) msg = "Reading the result failed";
    ScrubSecret(msg, secret_);
    return false;
  }

  bool Read(SQLUSMALLINT col, TColumnReader& r) {
    SQLHSTMT h = stmt_.get();
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (r.fetch) {
      case Fetch::None: r.null = true; return true;
      case Fetch::Int: rc = SQLGetData(h, col, SQL_C_SBIGINT, &r.i, sizeof r.i, &ind); break;
      case Fetch::UInt: rc = SQLGetData(h, col, SQL_C_UBIGINT, &r.u, sizeof r.u, &ind); break;
      case Fetch::Double: rc = SQLGetData(h, col, SQL_C_DOUBLE, &r.d, sizeof r.d, &ind); break;
      case Fetch::Bit: rc = SQLGetData(h, col, SQL_C_BIT, &r.bit, sizeof r.bit, &ind); break;
      case Fetch::Date: rc = SQLGetData(h, col, SQL_C_TYPE_DATE, &r.date, sizeof r.date, &ind); break;
      case Fetch::Timestamp: rc = SQLGetData(h, col, SQL_C_TYPE_TIMESTAMP, &r.ts, sizeof r.ts, &ind); break;
      case Fetch::Decimal:
      case Fetch::TimeText:
        r.narrow[0] = '\0';
        rc = SQLGetData(h, col, SQL_C_CHAR, r.narrow, sizeof r.narrow, &ind);
        r.narrow[sizeof r.narrow - 1] = '\0';
        break;
      case Fetch::Text: return ReadText(col, r);
    }
    if (!SQL_SUCCEEDED(rc)) return false;
    r.null = ind == SQL_NULL_DATA;
    return true;
  }

  // Wide text in pieces until the driver has given all of it.
  bool ReadText(SQLUSMALLINT col, TColumnReader& r) {
    if (r.text.size() < 256) r.text.resize(256);
    size_t have = 0;
    r.null = false;
    for (;;) {
      SQLLEN room = static_cast<SQLLEN>((r.text.size() - have) * sizeof(char16_t));
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(stmt_.get(), col, SQL_C_WCHAR, r.text.data() + have, room, &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return false;
      if (ind == SQL_NULL_DATA) {
        r.null = true;
        break;
      }
      if (ind != SQL_NO_TOTAL && ind < room) {
        have += static_cast<size_t>(ind) / sizeof(char16_t);
        break;
      }
      // Truncated: the buffer holds room/2 - 1 characters and a terminator.
      have += r.text.size() - have - 1;
      size_t more = ind == SQL_NO_TOTAL ? r.text.size() : static_cast<size_t>(ind) / sizeof(char16_t);
      r.text.resize(have + more + 1);
    }
    r.text_len = have;
    return true;
  }

  TOdbcStmt stmt_;
  std::vector<TFieldDef> fields_;
  std::vector<TColumnReader> readers_;
  size_t max_rows_ = 0;
  size_t rows_ = 0;
  std::string secret_;
};

}  // namespace

std::unique_ptr<TOdbcConnection> TOdbcConnection::Connect(const std::string& connection_string,
                                                          const std::string& secret, std::string& msg) {
  std::unique_ptr<TOdbcConnection> conn(new TOdbcConnection());
  conn->secret_ = secret;
  if (!conn->env_.Allocate(SQL_NULL_HANDLE)) {
    msg = "The ODBC driver manager could not be initialised";
    return nullptr;
  }
  SQLSetEnvAttr(conn->env_.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  if (!conn->dbc_.Allocate(conn->env_.get())) {
    msg = OdbcDiagnostics(SQL_HANDLE_ENV, conn->env_.get());
    if (msg.empty()) msg = "No ODBC connection handle";
    return nullptr;
  }
  SQLSetConnectAttr(conn->dbc_.get(), SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(15), 0);
  std::u16string wide = Utf8ToUtf16(connection_string);
  SQLRETURN r = SQLDriverConnectW(conn->dbc_.get(), nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                  static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  // The wide copy of the connection string holds the password: wipe it.
  std::fill(wide.begin(), wide.end(), u'\0');
  if (!SQL_SUCCEEDED(r)) {
    msg = OdbcDiagnostics(SQL_HANDLE_DBC, conn->dbc_.get());
    if (msg.empty()) msg = "The connection failed";
    ScrubSecret(msg, secret);
    return nullptr;
  }
  conn->dbc_.MarkConnected();
  return conn;
}

std::unique_ptr<TResultCursor> TOdbcConnection::Open(const std::string& sql, size_t max_rows, std::string& msg) {
  TOdbcStmt stmt;
  if (!stmt.Allocate(dbc_.get())) {
    msg = OdbcDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    if (msg.empty()) msg = "No ODBC statement handle";
    return nullptr;
  }
  if (max_rows != 0)
    SQLSetStmtAttr(stmt.get(), SQL_ATTR_MAX_ROWS, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(max_rows)), 0);
  std::u16string wide = Utf8ToUtf16(sql);
  SQLRETURN r = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(wide.data()), static_cast<SQLINTEGER>(wide.size()));
  auto fail = [&](const char* fallback) -> std::unique_ptr<TResultCursor> {
    msg = OdbcDiagnostics(SQL_HANDLE_STMT, stmt.get());
    if (msg.empty()) msg = fallback;
    ScrubSecret(msg, secret_);
    return nullptr;
  };
  if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) return fail("The statement failed");
  // The first result that has columns (a batch may begin with row counts).
  SQLSMALLINT columns = 0;
  for (;;) {
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) return fail("The statement failed");
    if (columns > 0) break;
    r = SQLMoreResults(stmt.get());
    if (r == SQL_NO_DATA) {
      msg = "The statement returns no result set";
      return nullptr;
    }
    if (!SQL_SUCCEEDED(r)) return fail("The statement failed");
  }
  std::vector<TFieldDef> fields(static_cast<size_t>(columns));
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(stmt.get(), static_cast<SQLUSMALLINT>(c), name, 512, &name_len, &type, &size,
                                       &digits, &nullable)))
      return fail("The result cannot be described");
    SQLLEN is_unsigned = SQL_FALSE, auto_increment = SQL_FALSE;
    SQLColAttributeW(stmt.get(), static_cast<SQLUSMALLINT>(c), SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &is_unsigned);
    SQLColAttributeW(stmt.get(), static_cast<SQLUSMALLINT>(c), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr,
                     &auto_increment);
    size_t n = std::min<size_t>(static_cast<size_t>(name_len), 511);
    TFieldDef& f = fields[static_cast<size_t>(c - 1)];
    f.name = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), n));
    f.kind = KindOf(type, is_unsigned == SQL_TRUE, auto_increment == SQL_TRUE);
  }
  return std::make_unique<TOdbcCursor>(std::move(stmt), std::move(fields), max_rows, secret_);
}

}  // namespace velmora::db
