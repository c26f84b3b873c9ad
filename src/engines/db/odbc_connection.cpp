#include "engines/db/odbc_connection.h"

#include "common/utf8.h"
#include "engines/db/connection_params.h"
#include "engines/db/odbc_private_dsn.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace velmora::db {

namespace {

constexpr const char* kCancelled = "The statement was cancelled";

// How a column's value is read from the driver.
// Text is wide (UTF-16) text; Utf8Text is text asked for as narrow characters from a
// connection whose character set is UTF-8.
enum class Fetch {
  kNone,
  kInt,
  kUInt,
  kDouble,
  kBit,
  kText,
  kUtf8Text,
  kDecimal,
  kDate,
  kTimestamp,
  kTimeText
};

// A value of the block-fetch buffer, which holds rows at any alignment.
template <typename T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

struct ColumnReader {
  Fetch fetch = Fetch::kNone;
  // The current row's value, filled by Next.
  bool null = true;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  unsigned char bit = 0;
  SQL_DATE_STRUCT date{};
  SQL_TIMESTAMP_STRUCT ts{};
  std::u16string text;  // wide text, grown as needed
  std::string utf8;     // narrow text, grown as needed
  size_t text_len = 0;  // of text or utf8
  char narrow[128] = {};
};

FieldKind KindOf(SQLSMALLINT type, bool is_unsigned, bool auto_increment) {
  switch (type) {
    case SQL_CHAR: return FieldKind::kFixedChar;
    case SQL_WCHAR: return FieldKind::kFixedWideChar;
    case SQL_VARCHAR: return FieldKind::kString;
    case SQL_WVARCHAR: return FieldKind::kWideString;
    case SQL_LONGVARCHAR: return FieldKind::kMemo;
    case SQL_WLONGVARCHAR: return FieldKind::kWideMemo;
    case SQL_GUID: return FieldKind::kGuid;
    case SQL_TINYINT: return IntegerKind(1, is_unsigned);
    case SQL_SMALLINT: return IntegerKind(2, is_unsigned);
    case SQL_INTEGER: return IntegerKind(4, is_unsigned, auto_increment);
    case SQL_BIGINT: return IntegerKind(8, is_unsigned);
    case SQL_BIT: return FieldKind::kBoolean;
    case SQL_REAL: return FieldKind::kSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return FieldKind::kDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return FieldKind::kBcd;
    case SQL_TYPE_DATE:
    case SQL_DATE: return FieldKind::kDate;
    case SQL_TYPE_TIME:
    case SQL_TIME:
    case -154: /* SQL Server time(n) */ return FieldKind::kTime;
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP: return FieldKind::kDateTime;
    case -155: /* SQL Server datetimeoffset */ return FieldKind::kWideString;
    case -152: /* SQL Server xml */ return FieldKind::kWideMemo;
    case -150: /* SQL Server sql_variant */ return FieldKind::kWideString;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return FieldKind::kBlob;
    default: return FieldKind::kOther;
  }
}

Fetch FetchOf(FieldKind kind) {
  switch (ValueClassOf(kind)) {
    case ValueClass::kText: return Fetch::kText;
    case ValueClass::kSignedInt: return Fetch::kInt;
    case ValueClass::kUnsignedInt: return Fetch::kUInt;
    case ValueClass::kBoolean: return Fetch::kBit;
    case ValueClass::kFloat: return Fetch::kDouble;
    case ValueClass::kDecimal: return Fetch::kDecimal;
    case ValueClass::kDate: return Fetch::kDate;
    case ValueClass::kTime: return Fetch::kTimeText;
    case ValueClass::kDateTime: return Fetch::kTimestamp;
    case ValueClass::kBinary: return Fetch::kNone;
  }
  return Fetch::kNone;
}

Fetch FetchOf(FieldKind kind, bool utf8_text) {
  const Fetch fetch = FetchOf(kind);
  return utf8_text && fetch == Fetch::kText ? Fetch::kUtf8Text : fetch;
}

// The row count a driver reports for a result before it is read (drivers that hold
// the whole result know it), capped by the row limit; -1 when unknown.
int64_t ReportedRows(SQLHSTMT stmt, size_t max_rows) {
  SQLLEN count = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(stmt, &count)) || count <= 0) return -1;
  if (max_rows != 0 && static_cast<size_t>(count) > max_rows) return static_cast<int64_t>(max_rows);
  return static_cast<int64_t>(count);
}

// A read of a statement's result failed: msg gets the driver's diagnostics (without the
// password). Always false.
bool ReadFailed(SQLHSTMT stmt, const std::string& secret, std::string& msg) {
  msg = OdbcDiagnostics(SQL_HANDLE_STMT, stmt);
  if (msg.empty()) msg = "Reading the result failed";
  ScrubSecret(msg, secret);
  return false;
}

// A fetch that answered SQL_SUCCESS_WITH_INFO or SQL_NO_DATA may carry the error the
// statement ended with after part of its result was sent (FreeTDS hands back a
// partial block that way, then no data): true with msg set when it does.
bool CarriesError(SQLHSTMT stmt, SQLRETURN r, const std::string& secret, std::string& msg) {
  if (r != SQL_SUCCESS_WITH_INFO && r != SQL_NO_DATA) return false;
  msg = OdbcErrorDiagnostics(SQL_HANDLE_STMT, stmt);
  if (msg.empty()) return false;
  ScrubSecret(msg, secret);
  return true;
}

// The rows of the result have all been read (the fetch answered last). An error sent
// after the last row, in this result or in one that follows it in the same batch,
// fails the read; the results that follow are read to their end and not answered.
// Always false: msg says whether the result ended well.
bool EndOfRows(SQLHSTMT stmt, SQLRETURN last, const std::string& secret, std::string& msg) {
  if (CarriesError(stmt, last, secret, msg)) return false;
  for (;;) {
    const SQLRETURN r = SQLMoreResults(stmt);
    if (r == SQL_NO_DATA) {
      CarriesError(stmt, r, secret, msg);
      return false;
    }
    if (!SQL_SUCCEEDED(r)) return ReadFailed(stmt, secret, msg);
    if (CarriesError(stmt, r, secret, msg)) return false;
  }
}

class OdbcCursor : public ResultCursor {
 public:
  OdbcCursor(OdbcStmt stmt, std::vector<FieldDef> fields, size_t max_rows, bool utf8_text, std::string secret)
      : stmt_(std::move(stmt)), fields_(std::move(fields)), max_rows_(max_rows), secret_(std::move(secret)) {
    readers_.resize(fields_.size());
    for (size_t c = 0; c < fields_.size(); ++c) readers_[c].fetch = FetchOf(fields_[c].kind, utf8_text);
    expected_ = ReportedRows(stmt_.get(), max_rows_);
  }

  int64_t ExpectedRows() const override { return expected_; }

  ~OdbcCursor() override {
    if (stmt_) SQLCloseCursor(stmt_.get());
  }

  const std::vector<FieldDef>& Fields() const override { return fields_; }

  bool Next(std::string& msg) override {
    if (ended_ || (max_rows_ != 0 && rows_ >= max_rows_)) return false;
    SQLRETURN r = SQLFetch(stmt_.get());
    if (r == SQL_NO_DATA) {
      ended_ = true;
      return EndOfRows(stmt_.get(), r, secret_, msg);
    }
    if (!SQL_SUCCEEDED(r)) return Fail(msg);
    if (CarriesError(stmt_.get(), r, secret_, msg)) return false;
    ++rows_;
    for (size_t c = 0; c < readers_.size(); ++c)
      if (!Read(static_cast<SQLUSMALLINT>(c + 1), readers_[c])) return Fail(msg);
    return true;
  }

  CellValue Cell(size_t column) override {
    CellValue v;
    const ColumnReader& r = readers_[column];
    if (r.null) return v;
    switch (r.fetch) {
      case Fetch::kNone: break;
      case Fetch::kInt: return CellValue::Int(r.i);
      case Fetch::kUInt: return CellValue::UInt(r.u);
      case Fetch::kDouble: return CellValue::Float(r.d);
      case Fetch::kBit: return CellValue::Bool(r.bit != 0);
      case Fetch::kText: return CellValue::Utf16(std::u16string_view(r.text.data(), r.text_len));
      case Fetch::kUtf8Text: return CellValue::Utf8(std::string_view(r.utf8.data(), r.text_len));
      case Fetch::kDecimal: return CellValue::Utf8(r.narrow);
      case Fetch::kTimeText: {
        // "hh:mm:ss[.fff]" (MySQL may give more hours or a sign): the seconds part only.
        std::string_view t(r.narrow);
        if (auto dot = t.find('.'); dot != std::string_view::npos) t = t.substr(0, dot);
        return CellValue::Utf8(t);
      }
      case Fetch::kDate: return CellValue::DateTime({r.date.year, r.date.month, r.date.day, 0, 0, 0});
      case Fetch::kTimestamp:
        return CellValue::DateTime({r.ts.year, r.ts.month, r.ts.day, r.ts.hour, r.ts.minute, r.ts.second});
    }
    return v;
  }

 private:
  bool Fail(std::string& msg) const { return ReadFailed(stmt_.get(), secret_, msg); }

  bool Read(SQLUSMALLINT col, ColumnReader& r) {
    SQLHSTMT h = stmt_.get();
    SQLLEN ind = 0;
    SQLRETURN rc = SQL_SUCCESS;
    switch (r.fetch) {
      case Fetch::kNone: r.null = true; return true;
      case Fetch::kInt: rc = SQLGetData(h, col, SQL_C_SBIGINT, &r.i, sizeof r.i, &ind); break;
      case Fetch::kUInt: rc = SQLGetData(h, col, SQL_C_UBIGINT, &r.u, sizeof r.u, &ind); break;
      case Fetch::kDouble: rc = SQLGetData(h, col, SQL_C_DOUBLE, &r.d, sizeof r.d, &ind); break;
      case Fetch::kBit: rc = SQLGetData(h, col, SQL_C_BIT, &r.bit, sizeof r.bit, &ind); break;
      case Fetch::kDate: rc = SQLGetData(h, col, SQL_C_TYPE_DATE, &r.date, sizeof r.date, &ind); break;
      case Fetch::kTimestamp: rc = SQLGetData(h, col, SQL_C_TYPE_TIMESTAMP, &r.ts, sizeof r.ts, &ind); break;
      case Fetch::kDecimal:
      case Fetch::kTimeText:
        r.narrow[0] = '\0';
        rc = SQLGetData(h, col, SQL_C_CHAR, r.narrow, sizeof r.narrow, &ind);
        r.narrow[sizeof r.narrow - 1] = '\0';
        break;
      case Fetch::kText: return ReadText(col, r);
      case Fetch::kUtf8Text: return ReadUtf8Text(col, r);
    }
    if (!SQL_SUCCEEDED(rc)) return false;
    r.null = ind == SQL_NULL_DATA;
    return true;
  }

  bool ReadText(SQLUSMALLINT col, ColumnReader& r) { return ReadPieces(col, SQL_C_WCHAR, r.text, r); }
  bool ReadUtf8Text(SQLUSMALLINT col, ColumnReader& r) { return ReadPieces(col, SQL_C_CHAR, r.utf8, r); }

  // Text (wide or narrow) in pieces until the driver has given all of it; each piece
  // ends in a terminator. The buffer grows as needed and is kept for the next row.
  template <class Char>
  bool ReadPieces(SQLUSMALLINT col, SQLSMALLINT c_type, std::basic_string<Char>& buffer, ColumnReader& r) {
    if (buffer.size() < 256) buffer.resize(256);
    size_t have = 0;  // characters
    r.null = false;
    for (;;) {
      const size_t room = buffer.size() - have;
      SQLLEN ind = 0;
      SQLRETURN rc = SQLGetData(stmt_.get(), col, c_type, buffer.data() + have,
                                static_cast<SQLLEN>(room * sizeof(Char)), &ind);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return false;
      if (ind == SQL_NULL_DATA) {
        r.null = true;
        break;
      }
      if (ind != SQL_NO_TOTAL && static_cast<size_t>(ind) < room * sizeof(Char)) {
        have += static_cast<size_t>(ind) / sizeof(Char);
        break;
      }
      // Truncated: the buffer holds room - 1 characters and a terminator; ind counted the
      // bytes that were left before this piece.
      have += room - 1;
      const size_t left = ind == SQL_NO_TOTAL ? 0 : static_cast<size_t>(ind) / sizeof(Char);
      const size_t more = left > room - 1 ? left - (room - 1) : buffer.size();
      buffer.resize(have + more + 1);
    }
    r.text_len = have;
    return true;
  }

  OdbcStmt stmt_;
  std::vector<FieldDef> fields_;
  std::vector<ColumnReader> readers_;
  size_t max_rows_ = 0;
  size_t rows_ = 0;
  bool ended_ = false;  // the last row was read and the result's end checked
  int64_t expected_ = -1;
  std::string secret_;
};

// Rows in blocks into column-wise bound arrays: for drivers whose column sizes can be
// trusted (a longer value is reported, never cut silently) and results whose every
// column has a bounded size.
class OdbcBlockCursor : public ResultCursor {
 public:
  struct BoundColumn {
    Fetch fetch = Fetch::kNone;
    size_t elem = 0;  // bytes per row
    std::vector<unsigned char> data;
    std::vector<SQLLEN> ind;
  };

  // Element size of a column in the block, or 0 when it cannot be bound.
  static size_t ElementSize(Fetch fetch, SQLULEN column_size) {
    switch (fetch) {
      case Fetch::kNone: return 1;
      case Fetch::kInt:
      case Fetch::kUInt: return sizeof(SQLBIGINT);
      case Fetch::kDouble: return sizeof(double);
      case Fetch::kBit: return 1;
      case Fetch::kDate: return sizeof(SQL_DATE_STRUCT);
      case Fetch::kTimestamp: return sizeof(SQL_TIMESTAMP_STRUCT);
      case Fetch::kDecimal:
      case Fetch::kTimeText: return 128;
      case Fetch::kText:
        // Characters outside the BMP take two UTF-16 units.
        if (column_size == 0 || column_size > 2000) return 0;
        return (column_size * 2 + 1) * sizeof(char16_t);
      case Fetch::kUtf8Text:
        // Up to four bytes a character, and the terminator.
        if (column_size == 0 || column_size > 2000) return 0;
        return column_size * 4 + 1;
    }
    return 0;
  }

  OdbcBlockCursor(OdbcStmt stmt, std::vector<FieldDef> fields, const std::vector<SQLULEN>& sizes,
                  size_t max_rows, bool utf8_text, std::string secret)
      : stmt_(std::move(stmt)), fields_(std::move(fields)), max_rows_(max_rows), secret_(std::move(secret)) {
    size_t row_bytes = 0;
    cols_.resize(fields_.size());
    for (size_t c = 0; c < cols_.size(); ++c) {
      cols_[c].fetch = FetchOf(fields_[c].kind, utf8_text);
      cols_[c].elem = ElementSize(cols_[c].fetch, sizes[c]);
      row_bytes += cols_[c].elem + sizeof(SQLLEN);
    }
    block_ = std::clamp<size_t>((256 * 1024) / std::max<size_t>(row_bytes, 1), 1, 1024);
    if (max_rows_ != 0) block_ = std::min(block_, max_rows_);
    expected_ = ReportedRows(stmt_.get(), max_rows_);
  }

  int64_t ExpectedRows() const override { return expected_; }

  ~OdbcBlockCursor() override {
    if (stmt_) SQLCloseCursor(stmt_.get());
  }

  bool Bind(std::string& msg) {
    SQLHSTMT h = stmt_.get();
    SQLSetStmtAttr(h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    if (!SQL_SUCCEEDED(SQLSetStmtAttr(h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(block_), 0)))
      return Fail(msg);
    SQLSetStmtAttr(h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    for (size_t c = 0; c < cols_.size(); ++c) {
      BoundColumn& b = cols_[c];
      if (b.fetch == Fetch::kNone) continue;
      b.data.assign(b.elem * block_, 0);
      b.ind.assign(block_, SQL_NULL_DATA);
      SQLSMALLINT ctype = SQL_C_CHAR;
      switch (b.fetch) {
        case Fetch::kInt: ctype = SQL_C_SBIGINT; break;
        case Fetch::kUInt: ctype = SQL_C_UBIGINT; break;
        case Fetch::kDouble: ctype = SQL_C_DOUBLE; break;
        case Fetch::kBit: ctype = SQL_C_BIT; break;
        case Fetch::kDate: ctype = SQL_C_TYPE_DATE; break;
        case Fetch::kTimestamp: ctype = SQL_C_TYPE_TIMESTAMP; break;
        case Fetch::kText: ctype = SQL_C_WCHAR; break;
        case Fetch::kUtf8Text: ctype = SQL_C_CHAR; break;
        default: break;
      }
      if (!SQL_SUCCEEDED(SQLBindCol(h, static_cast<SQLUSMALLINT>(c + 1), ctype, b.data.data(),
                                    static_cast<SQLLEN>(b.elem), b.ind.data())))
        return Fail(msg);
    }
    return true;
  }

  const std::vector<FieldDef>& Fields() const override { return fields_; }

  bool Next(std::string& msg) override {
    if (ended_ || (max_rows_ != 0 && rows_ >= max_rows_)) return false;
    if (pos_ + 1 < fetched_) {
      ++pos_;
    } else {
      fetched_ = 0;
      SQLRETURN r = SQLFetchScroll(stmt_.get(), SQL_FETCH_NEXT, 0);
      if (r == SQL_NO_DATA || (SQL_SUCCEEDED(r) && fetched_ == 0)) {
        ended_ = true;
        return EndOfRows(stmt_.get(), r, secret_, msg);
      }
      if (!SQL_SUCCEEDED(r)) return Fail(msg);
      // The rows of a block the statement failed in are not answered.
      if (CarriesError(stmt_.get(), r, secret_, msg)) return false;
      pos_ = 0;
      if (r == SQL_SUCCESS_WITH_INFO && !CheckLengths(msg)) return false;
    }
    ++rows_;
    return true;
  }

  CellValue Cell(size_t column) override {
    CellValue v;
    const BoundColumn& b = cols_[column];
    if (b.fetch == Fetch::kNone) return v;
    const SQLLEN ind = b.ind[pos_];
    if (ind == SQL_NULL_DATA) return v;
    const unsigned char* p = b.data.data() + pos_ * b.elem;
    switch (b.fetch) {
      case Fetch::kNone: break;
      case Fetch::kInt: return CellValue::Int(Load<int64_t>(p));
      case Fetch::kUInt: return CellValue::UInt(Load<uint64_t>(p));
      case Fetch::kDouble: return CellValue::Float(Load<double>(p));
      case Fetch::kBit: return CellValue::Bool(*p != 0);
      case Fetch::kText:
        return CellValue::Utf16(std::u16string_view(reinterpret_cast<const char16_t*>(p),
                                                    static_cast<size_t>(ind) / sizeof(char16_t)));
      case Fetch::kUtf8Text:
        return CellValue::Utf8(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(ind)));
      case Fetch::kDecimal:
      case Fetch::kTimeText: {
        std::string_view t(reinterpret_cast<const char*>(p),
                           std::min<size_t>(static_cast<size_t>(ind), b.elem - 1));
        if (b.fetch == Fetch::kTimeText)
          if (auto dot = t.find('.'); dot != std::string_view::npos) t = t.substr(0, dot);
        return CellValue::Utf8(t);
      }
      case Fetch::kDate: {
        const auto d = Load<SQL_DATE_STRUCT>(p);
        return CellValue::DateTime({d.year, d.month, d.day, 0, 0, 0});
      }
      case Fetch::kTimestamp: {
        const auto ts = Load<SQL_TIMESTAMP_STRUCT>(p);
        return CellValue::DateTime({ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second});
      }
    }
    return v;
  }

 private:
  // A value longer than its bound room would be cut: that is an error, never a
  // silently shortened value.
  bool CheckLengths(std::string& msg) {
    for (size_t c = 0; c < cols_.size(); ++c) {
      const BoundColumn& b = cols_[c];
      if (b.fetch != Fetch::kText && b.fetch != Fetch::kUtf8Text && b.fetch != Fetch::kDecimal &&
          b.fetch != Fetch::kTimeText)
        continue;
      for (size_t r = 0; r < fetched_; ++r) {
        SQLLEN ind = b.ind[r];
        if (ind == SQL_NO_TOTAL || (ind != SQL_NULL_DATA && static_cast<size_t>(ind) >= b.elem)) {
          msg = "A value of column " + fields_[c].name + " is longer than the size the driver reported";
          return false;
        }
      }
    }
    return true;
  }

  bool Fail(std::string& msg) const { return ReadFailed(stmt_.get(), secret_, msg); }

  OdbcStmt stmt_;
  std::vector<FieldDef> fields_;
  std::vector<BoundColumn> cols_;
  size_t max_rows_ = 0;
  size_t rows_ = 0;
  size_t block_ = 1;
  bool ended_ = false;  // the last row was read and the result's end checked
  int64_t expected_ = -1;
  SQLULEN fetched_ = 0;
  size_t pos_ = 0;
  std::string secret_;
};

// Keeps the statement armed for cancelling while its cursor lives: disarms before the
// cursor frees the statement handle.
class CancellableCursor : public ResultCursor {
 public:
  CancellableCursor(std::unique_ptr<ResultCursor> inner, std::shared_ptr<OdbcCancelGate> gate)
      : inner_(std::move(inner)), gate_(std::move(gate)) {
    gate_->Fetching();
  }
  ~CancellableCursor() override {
    gate_->Disarm();
    inner_.reset();
  }
  const std::vector<FieldDef>& Fields() const override { return inner_->Fields(); }
  bool Next(std::string& msg) override {
    if (gate_->Cancelled()) {
      msg = kCancelled;
      return false;
    }
    return inner_->Next(msg);
  }
  CellValue Cell(size_t column) override { return inner_->Cell(column); }
  int64_t ExpectedRows() const override { return inner_->ExpectedRows(); }

 private:
  std::unique_ptr<ResultCursor> inner_;
  std::shared_ptr<OdbcCancelGate> gate_;
};

// Disarms the gate when Open ends without a cursor.
struct DisarmOnExit {
  OdbcCancelGate* gate;
  ~DisarmOnExit() {
    if (gate) gate->Disarm();
  }
};

}  // namespace

template <class Login>
std::unique_ptr<OdbcConnection> OdbcConnection::LogIn(const std::string& secret, OdbcReadOptions options,
                                                      Login connect, std::string& msg) {
  std::unique_ptr<OdbcConnection> conn(new OdbcConnection());
  conn->secret_ = secret;
  conn->options_ = options;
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
  if (!SQL_SUCCEEDED(connect(conn->dbc_.get()))) {
    msg = OdbcDiagnostics(SQL_HANDLE_DBC, conn->dbc_.get());
    if (msg.empty()) msg = "The connection failed";
    ScrubSecret(msg, secret);
    return nullptr;
  }
  conn->dbc_.MarkConnected();
  // SQLite's ODBC driver closes the statement inside SQLCancel with no lock on this
  // platform: cancelling it during a fetch frees what the fetch is using. Its execution
  // (where a long statement spends its time) is still interrupted.
  SQLCHAR driver[256] = {};
  SQLSMALLINT driver_len = 0;
  if (SQL_SUCCEEDED(SQLGetInfo(conn->dbc_.get(), SQL_DRIVER_NAME, driver, sizeof driver, &driver_len)) &&
      ContainsNoCase(reinterpret_cast<const char*>(driver), "sqlite"))
    conn->cancel_ = std::make_shared<OdbcCancelGate>(false);
  return conn;
}

std::unique_ptr<OdbcConnection> OdbcConnection::Connect(const std::string& connection_string,
                                                        const std::string& secret, OdbcReadOptions options,
                                                        std::string& msg) {
  return LogIn(
      secret, options,
      [&](SQLHDBC dbc) {
        std::u16string wide = Utf8ToUtf16(connection_string);
        SQLRETURN r;
        {
          // A data source named in the string is looked up in the file ODBCINI names.
          std::shared_lock environment(OdbcPrivateDsn::EnvironmentLock());
          r = SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()),
                                static_cast<SQLSMALLINT>(wide.size()), nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT);
        }
        // The wide copy of the connection string holds the password: wipe it.
        std::fill(wide.begin(), wide.end(), u'\0');
        return r;
      },
      msg);
}

std::unique_ptr<OdbcConnection> OdbcConnection::Connect(const OdbcDsnLogin& login, OdbcReadOptions options,
                                                        std::string& msg) {
  OdbcPrivateDsn dsn(login.keywords, msg);
  if (dsn.Name().empty()) return nullptr;
  return LogIn(
      login.password, options,
      [&](SQLHDBC dbc) {
        std::u16string name = Utf8ToUtf16(dsn.Name());
        std::u16string user = Utf8ToUtf16(login.user);
        std::u16string password = Utf8ToUtf16(login.password);
        SQLRETURN r;
        {
          std::unique_lock environment(OdbcPrivateDsn::EnvironmentLock());
          OdbcPrivateDsn::Selected selected(dsn);
          r = SQLConnectW(dbc, reinterpret_cast<SQLWCHAR*>(name.data()),
                          static_cast<SQLSMALLINT>(name.size()), reinterpret_cast<SQLWCHAR*>(user.data()),
                          static_cast<SQLSMALLINT>(user.size()), reinterpret_cast<SQLWCHAR*>(password.data()),
                          static_cast<SQLSMALLINT>(password.size()));
        }
        std::fill(password.begin(), password.end(), u'\0');
        return r;
      },
      msg);
}

std::unique_ptr<ResultCursor> OdbcConnection::Open(const std::string& sql, size_t max_rows,
                                                   std::string& msg) {
  OdbcStmt stmt;
  if (!stmt.Allocate(dbc_.get())) {
    msg = OdbcDiagnostics(SQL_HANDLE_DBC, dbc_.get());
    if (msg.empty()) msg = "No ODBC statement handle";
    return nullptr;
  }
  // Read once from start to end: the cheapest cursor every driver has, and the one a
  // driver can stream from.
  SQLSetStmtAttr(stmt.get(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0);
  // A row limit is kept by the cursor reading no further, never through the driver's
  // maximum-rows attribute: MariaDB's driver implements that by appending "LIMIT n" to
  // the statement's text, which breaks a statement that has its own LIMIT.

  // Declared after stmt, so the gate is disarmed before a failed Open frees it.
  DisarmOnExit disarm{cancel_.get()};
  if (!cancel_->Arm(stmt.get())) {
    msg = kCancelled;
    return nullptr;
  }
  std::u16string wide = Utf8ToUtf16(sql);
  SQLRETURN r = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(wide.data()),
                               static_cast<SQLINTEGER>(wide.size()));
  auto fail = [&](const char* fallback) -> std::unique_ptr<ResultCursor> {
    msg = OdbcDiagnostics(SQL_HANDLE_STMT, stmt.get());
    if (msg.empty()) msg = fallback;
    ScrubSecret(msg, secret_);
    return nullptr;
  };
  if (!SQL_SUCCEEDED(r) && r != SQL_NO_DATA) return fail("The statement failed");
  if (CarriesError(stmt.get(), r, secret_, msg)) return nullptr;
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
    if (CarriesError(stmt.get(), r, secret_, msg)) return nullptr;
  }
  std::vector<FieldDef> fields(static_cast<size_t>(columns));
  std::vector<SQLULEN> sizes(static_cast<size_t>(columns));
  for (SQLSMALLINT c = 1; c <= columns; ++c) {
    SQLWCHAR name[512] = {};
    SQLSMALLINT name_len = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(stmt.get(), static_cast<SQLUSMALLINT>(c), name, 512, &name_len, &type,
                                       &size, &digits, &nullable)))
      return fail("The result cannot be described");
    SQLLEN is_unsigned = SQL_FALSE, auto_increment = SQL_FALSE;
    SQLColAttributeW(stmt.get(), static_cast<SQLUSMALLINT>(c), SQL_DESC_UNSIGNED, nullptr, 0, nullptr,
                     &is_unsigned);
    SQLColAttributeW(stmt.get(), static_cast<SQLUSMALLINT>(c), SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0,
                     nullptr, &auto_increment);
    size_t n = std::min<size_t>(static_cast<size_t>(name_len), 511);
    FieldDef& f = fields[static_cast<size_t>(c - 1)];
    sizes[static_cast<size_t>(c - 1)] = size;
    f.name = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name), n));
    f.kind = KindOf(type, is_unsigned == SQL_TRUE, auto_increment == SQL_TRUE);
  }
  bool bindable = options_.block_fetch;
  for (size_t c = 0; bindable && c < fields.size(); ++c)
    bindable = OdbcBlockCursor::ElementSize(FetchOf(fields[c].kind, options_.utf8_text), sizes[c]) != 0;
  if (bindable) {
    auto cursor = std::make_unique<OdbcBlockCursor>(std::move(stmt), std::move(fields), sizes, max_rows,
                                                    options_.utf8_text, secret_);
    if (!cursor->Bind(msg)) {
      cancel_->Disarm();  // before the cursor frees the statement
      return nullptr;
    }
    disarm.gate = nullptr;
    return std::make_unique<CancellableCursor>(std::move(cursor), cancel_);
  }
  disarm.gate = nullptr;
  return std::make_unique<CancellableCursor>(
      std::make_unique<OdbcCursor>(std::move(stmt), std::move(fields), max_rows, options_.utf8_text, secret_),
      cancel_);
}

}  // namespace velmora::db
