#include "engines/db/access_connection.h"

#include "engines/db/jet_sql.h"
#include "engines/db/sqlite_handles.h"
#include "framework/utf16.h"

#include <mdbtools.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <vector>

namespace velmora::db {

namespace {

struct TMdbCloser {
  void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TTableFreer {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
struct TGFree {
  void operator()(char* p) const { g_free(p); }
};
using TGString = std::unique_ptr<char, TGFree>;

// The SQLite column type that keeps the Access type (its first word) and gives the
// affinity Jet's comparisons need (the rest).
const char* DeclaredType(const MdbColumn* col) {
  switch (col->col_type) {
    case MDB_BOOL: return "BOOLEAN INTEGER";
    case MDB_BYTE: return "BYTE INTEGER";
    case MDB_INT: return "SHORT INTEGER";
    case MDB_LONGINT: return col->is_long_auto ? "COUNTER INTEGER" : "LONG INTEGER";
    case MDB_MONEY: return "CURRENCY REAL";
    case MDB_FLOAT: return "SINGLE REAL";
    case MDB_DOUBLE: return "DOUBLE REAL";
    case MDB_DATETIME: return "DATETIME TEXT";
    case MDB_BINARY: return "BINARY BLOB";
    case MDB_TEXT: return "TEXT COLLATE NOCASE";
    case MDB_OLE: return "OLE BLOB";
    case MDB_MEMO: return "MEMO TEXT COLLATE NOCASE";
    case MDB_REPID: return "GUID TEXT";
    case MDB_NUMERIC: return "DECIMAL REAL";
    default: return "OTHER BLOB";
  }
}

FieldKind KindOfDeclared(const char* decl) {
  std::string_view d(decl);
  std::string_view word = d.substr(0, d.find(' '));
  static const std::pair<std::string_view, FieldKind> kKinds[] = {
      {"BOOLEAN", FieldKind::Boolean}, {"BYTE", FieldKind::UInt8},       {"SHORT", FieldKind::Int16},
      {"LONG", FieldKind::Int32},      {"COUNTER", FieldKind::AutoInc},  {"CURRENCY", FieldKind::Currency},
      {"SINGLE", FieldKind::Single},   {"DOUBLE", FieldKind::Double},    {"DATETIME", FieldKind::DateTime},
      {"BINARY", FieldKind::Blob},     {"TEXT", FieldKind::WideString},  {"OLE", FieldKind::Blob},
      {"MEMO", FieldKind::WideMemo},   {"GUID", FieldKind::Guid},        {"DECIMAL", FieldKind::FmtBcd},
  };
  for (const auto& [name, kind] : kKinds)
    if (word == name) return kind;
  return FieldKind::Other;
}

// A Jet date (days since 1899-12-30; the fraction, taken as positive, is the time of
// day) as "yyyy-mm-dd hh:nn:ss". A value outside Jet's date range (years 100 to 9999;
// only a damaged file holds one) stays a number.
std::string JetDateText(double v) {
  if (!(v >= -657435.0 && v <= 2958466.0)) {
    char number[64];
    std::snprintf(number, sizeof number, "%.15g", v);
    return number;
  }
  double ip = 0;
  double frac = std::fabs(std::modf(v, &ip));
  long long day = static_cast<long long>(ip);
  long long secs = std::llround(frac * 86400.0);
  if (secs >= 86400) {
    secs -= 86400;
    day += v < 0 ? -1 : 1;
  }
  // Civil date from days since 1970-01-01 (H. Hinnant's algorithm).
  long long z = day - 25569 + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long y = yoe + era * 400;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long d = doy - (153 * mp + 2) / 5 + 1;
  long long m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d, secs / 3600, (secs / 60) % 60,
                secs % 60);
  return buf;
}

std::string GuidText(const unsigned char* b) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<unsigned>(b[3]) << 24),
                static_cast<unsigned>(b[4] | b[5] << 8), static_cast<unsigned>(b[6] | b[7] << 8), b[8], b[9], b[10],
                b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

// Jet 4 text: UTF-16LE, or "compressed" when it starts with FF FE (runs of one-byte
// Latin-1 characters and of UTF-16LE units, a 00 byte switching between them). Read
// here rather than by libmdb, which loses characters outside the BMP.
std::u16string Jet4Text(const unsigned char* p, size_t n) {
  std::u16string out;
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    bool compressed = true;
    size_t i = 2;
    while (i < n) {
      if (p[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out += static_cast<char16_t>(p[i++]);
      } else if (i + 1 < n) {
        out += static_cast<char16_t>(p[i] | p[i + 1] << 8);
        i += 2;
      } else {
        break;
      }
    }
    return out;
  }
  for (size_t i = 0; i + 1 < n; i += 2) out += static_cast<char16_t>(p[i] | p[i + 1] << 8);
  return out;
}

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// ---- Jet functions pages use, registered on the SQLite copy ----

std::string_view ArgText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

// Byte offset of code point n (0-based) in UTF-8 text, or its size.
size_t Utf8Offset(std::string_view s, long long n) {
  size_t i = 0;
  while (i < s.size() && n > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --n;
  }
  return i;
}

long long Utf8Length(std::string_view s) {
  long long n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

void ResultText(sqlite3_context* ctx, std::string_view s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

bool AnyNull(int argc, sqlite3_value** argv) {
  for (int i = 0; i < argc; ++i)
    if (sqlite3_value_type(argv[i]) == SQLITE_NULL) return true;
  return false;
}

void FnNz(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) != SQLITE_NULL) sqlite3_result_value(ctx, argv[0]);
  else if (argc > 1) sqlite3_result_value(ctx, argv[1]);
  else sqlite3_result_int(ctx, 0);
}

void FnLen(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, Utf8Length(ArgText(argv[0])));
}

void FnMid(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = ArgText(argv[0]);
  long long start = std::max<long long>(1, sqlite3_value_int64(argv[1]));
  size_t b = Utf8Offset(s, start - 1);
  size_t e = argc > 2 ? b + Utf8Offset(s.substr(b), std::max<long long>(0, sqlite3_value_int64(argv[2]))) : s.size();
  ResultText(ctx, s.substr(b, e - b));
}

void FnLeft(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = ArgText(argv[0]);
  ResultText(ctx, s.substr(0, Utf8Offset(s, std::max<long long>(0, sqlite3_value_int64(argv[1])))));
}

void FnRight(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = ArgText(argv[0]);
  long long n = std::max<long long>(0, sqlite3_value_int64(argv[1]));
  long long len = Utf8Length(s);
  ResultText(ctx, s.substr(Utf8Offset(s, std::max<long long>(0, len - n))));
}

// Year .. Second of a stored date text "yyyy-mm-dd hh:nn:ss".
template <size_t Offset, size_t Width>
void FnDatePart(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string_view s = ArgText(argv[0]);
  if (s.size() < Offset + Width) return sqlite3_result_null(ctx);
  int v = 0;
  for (size_t i = Offset; i < Offset + Width; ++i) {
    if (s[i] < '0' || s[i] > '9') return sqlite3_result_null(ctx);
    v = v * 10 + (s[i] - '0');
  }
  sqlite3_result_int(ctx, v);
}

void FnCStr(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  ResultText(ctx, ArgText(argv[0]));
}

void FnCInt(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  // Jet rounds halves to even; a value no integer holds is Jet's overflow error.
  const double rounded = std::nearbyint(sqlite3_value_double(argv[0]));
  if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0))
    return sqlite3_result_error(ctx, "Overflow", -1);
  sqlite3_result_int64(ctx, static_cast<long long>(rounded));
}

void FnCDbl(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  sqlite3_result_double(ctx, sqlite3_value_double(argv[0]));
}

void FnIsNull(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_result_int(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? -1 : 0);
}

void FnUpper(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s(ArgText(argv[0]));
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  ResultText(ctx, s);
}

void FnLower(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (AnyNull(argc, argv)) return sqlite3_result_null(ctx);
  std::string s(ArgText(argv[0]));
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  ResultText(ctx, s);
}

void RegisterJetFunctions(sqlite3* db) {
  struct Fn {
    const char* name;
    int args;
    void (*fn)(sqlite3_context*, int, sqlite3_value**);
  };
  static const Fn kFns[] = {
      {"NZ", 1, FnNz},           {"NZ", 2, FnNz},          {"LEN", 1, FnLen},
      {"MID", 2, FnMid},         {"MID", 3, FnMid},        {"JET_LEFT", 2, FnLeft},
      {"JET_RIGHT", 2, FnRight}, {"UCASE", 1, FnUpper},    {"LCASE", 1, FnLower},
      {"YEAR", 1, FnDatePart<0, 4>},   {"MONTH", 1, FnDatePart<5, 2>},  {"DAY", 1, FnDatePart<8, 2>},
      {"HOUR", 1, FnDatePart<11, 2>},  {"MINUTE", 1, FnDatePart<14, 2>}, {"SECOND", 1, FnDatePart<17, 2>},
      {"CSTR", 1, FnCStr},       {"CINT", 1, FnCInt},      {"CLNG", 1, FnCInt},
      {"CDBL", 1, FnCDbl},       {"CCUR", 1, FnCDbl},      {"CSNG", 1, FnCDbl},
      {"ISNULL", 1, FnIsNull},
  };
  for (const Fn& f : kFns)
    sqlite3_create_function_v2(db, f.name, f.args, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, f.fn, nullptr,
                               nullptr, nullptr);
}

// ---- The cursor over the SQLite copy ----

class TSqliteCursor : public TResultCursor {
 public:
  TSqliteCursor(TSqliteStmt stmt, sqlite3* db, size_t max_rows) : stmt_(std::move(stmt)), db_(db), max_rows_(max_rows) {}

  // Steps to the first row so that computed columns can take their kind from it.
  bool Start(std::string& msg) {
    int rc = sqlite3_step(stmt_.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      msg = sqlite3_errmsg(db_);
      return false;
    }
    pending_ = rc == SQLITE_ROW;
    done_ = rc == SQLITE_DONE;
    int n = sqlite3_column_count(stmt_.get());
    fields_.resize(static_cast<size_t>(n));
    int next_expr = 0;
    for (int c = 0; c < n; ++c) {
      TFieldDef& f = fields_[static_cast<size_t>(c)];
      const char* name = sqlite3_column_name(stmt_.get(), c);
      f.name = name ? name : "";
      const char* decl = sqlite3_column_decltype(stmt_.get(), c);
      if (!decl && f.name.find_first_of("()|'*+-/,<>= ") != std::string::npos) {
        // An expression without an alias: Jet names those Expr1000, Expr1001, ...
        f.name = "Expr" + std::to_string(1000 + next_expr++);
      }
      if (decl) {
        f.kind = KindOfDeclared(decl);
      } else {
        switch (pending_ ? sqlite3_column_type(stmt_.get(), c) : SQLITE_NULL) {
          case SQLITE_INTEGER: f.kind = FieldKind::Int32; break;
          case SQLITE_FLOAT: f.kind = FieldKind::Double; break;
          case SQLITE_BLOB: f.kind = FieldKind::Blob; break;
          default: f.kind = FieldKind::WideString; break;
        }
      }
    }
    return true;
  }

  const std::vector<TFieldDef>& Fields() const override { return fields_; }

  bool Next(std::string& msg) override {
    if (max_rows_ != 0 && rows_ >= max_rows_) return false;
    if (pending_) {
      pending_ = false;
      ++rows_;
      return true;
    }
    if (done_) return false;
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) {
      ++rows_;
      return true;
    }
    done_ = true;
    if (rc != SQLITE_DONE) msg = sqlite3_errmsg(db_);
    return false;
  }

  TCellValue Cell(size_t column) override {
    TCellValue v;
    int c = static_cast<int>(column);
    switch (sqlite3_column_type(stmt_.get(), c)) {
      case SQLITE_INTEGER:
        v.type = TCellValue::Type::Int;
        v.i = sqlite3_column_int64(stmt_.get(), c);
        break;
      case SQLITE_FLOAT:
        v.type = TCellValue::Type::Float;
        v.d = sqlite3_column_double(stmt_.get(), c);
        break;
      case SQLITE_TEXT: {
        const unsigned char* t = sqlite3_column_text(stmt_.get(), c);
        v.type = TCellValue::Type::Utf8;
        v.s8 = std::string_view(reinterpret_cast<const char*>(t),
                                static_cast<size_t>(sqlite3_column_bytes(stmt_.get(), c)));
        break;
      }
      case SQLITE_BLOB: v.type = TCellValue::Type::Utf8; break;  // written as null by its kind
      default: break;
    }
    return v;
  }

 private:
  TSqliteStmt stmt_;
  sqlite3* db_;
  std::vector<TFieldDef> fields_;
  size_t max_rows_;
  size_t rows_ = 0;
  bool pending_ = false;
  bool done_ = false;
};

}  // namespace

struct TAccessConnection::TImpl {
  std::unique_ptr<MdbHandle, TMdbCloser> mdb;
  TSqliteDb sqlite;
  std::set<std::string> loaded;  // lower-case names of the tables already read
  std::atomic<bool> interrupted{false};  // set by Interrupt, checked between loaded rows

  bool Exec(const std::string& sql, std::string& msg) {
    char* err = nullptr;
    if (sqlite3_exec(sqlite.get(), sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
    msg = err ? err : "SQLite error";
    sqlite3_free(err);
    return false;
  }

  bool LoadTable(MdbCatalogEntry* entry, std::string& msg);
};

bool TAccessConnection::TImpl::LoadTable(MdbCatalogEntry* entry, std::string& msg) {
  std::unique_ptr<MdbTableDef, TTableFreer> table(mdb_read_table(entry));
  if (!table) {
    msg = std::string("The table ") + entry->object_name + " cannot be read";
    return false;
  }
  if (!mdb_read_columns(table.get())) {
    msg = std::string("The columns of table ") + entry->object_name + " cannot be read";
    return false;
  }
  std::vector<MdbColumn*> cols;
  for (unsigned i = 0; i < table->num_cols; ++i)
    cols.push_back(static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i)));

  std::string create = "CREATE TABLE " + QuoteIdent(entry->object_name) + " (";
  std::string insert = "INSERT INTO " + QuoteIdent(entry->object_name) + " VALUES (";
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) {
      create += ", ";
      insert += ", ";
    }
    create += QuoteIdent(cols[i]->name) + " " + DeclaredType(cols[i]);
    insert += "?";
  }
  create += ")";
  insert += ")";
  if (!Exec(create, msg)) return false;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(sqlite.get(), insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    msg = sqlite3_errmsg(sqlite.get());
    return false;
  }
  TSqliteStmt ins(raw);
  if (!Exec("BEGIN", msg)) return false;

  MdbHandle* h = mdb.get();
  const size_t default_bind = 64 * 1024;
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    if (interrupted.load(std::memory_order_relaxed)) {
      Exec("ROLLBACK", msg);
      msg = "interrupted";
      return false;
    }
    for (size_t i = 0; i < cols.size(); ++i) {
      MdbColumn* col = cols[i];
      int p = static_cast<int>(i + 1);
      const int start = col->cur_value_start;
      const int len = col->cur_value_len;
      const unsigned char* buf = h->pg_buf;
      if (col->col_type == MDB_BOOL) {
        // A boolean lives in the row's null mask: "present" means true.
        sqlite3_bind_int(ins.get(), p, len == 0 ? -1 : 0);
        continue;
      }
      if (len == 0) {
        sqlite3_bind_null(ins.get(), p);
        continue;
      }
      switch (col->col_type) {
        case MDB_BYTE: sqlite3_bind_int(ins.get(), p, buf[start]); break;
        case MDB_INT: sqlite3_bind_int(ins.get(), p, static_cast<int16_t>(mdb_get_int16(h->pg_buf, start))); break;
        case MDB_LONGINT:
          sqlite3_bind_int(ins.get(), p, static_cast<int32_t>(mdb_get_int32(h->pg_buf, start)));
          break;
        case MDB_MONEY: {
          int64_t cents = 0;
          std::memcpy(&cents, buf + start, sizeof cents);  // little-endian, as Jet stores it
          sqlite3_bind_double(ins.get(), p, static_cast<double>(cents) / 10000.0);
          break;
        }
        case MDB_FLOAT: sqlite3_bind_double(ins.get(), p, mdb_get_single(h->pg_buf, start)); break;
        case MDB_DOUBLE: sqlite3_bind_double(ins.get(), p, mdb_get_double(h->pg_buf, start)); break;
        case MDB_DATETIME: {
          std::string text = JetDateText(mdb_get_double(h->pg_buf, start));
          sqlite3_bind_text(ins.get(), p, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
        case MDB_REPID: {
          std::string text = len >= 16 ? GuidText(buf + start) : std::string();
          sqlite3_bind_text(ins.get(), p, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
          break;
        }
        case MDB_NUMERIC: {
          TGString text(mdb_numeric_to_string(h, start, col->col_scale, col->col_prec));
          sqlite3_bind_double(ins.get(), p, text ? std::strtod(text.get(), nullptr) : 0.0);
          break;
        }
        case MDB_TEXT:
          if (!IS_JET3(h)) {
            std::string text = Utf16ToUtf8(Jet4Text(buf + start, static_cast<size_t>(len)));
            sqlite3_bind_text(ins.get(), p, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
          }
          [[fallthrough]];
        case MDB_MEMO: {
          if (col->col_type == MDB_MEMO) {
            // libmdb cuts a memo at its bind size: make room for this one.
            size_t memo_bytes = static_cast<size_t>(mdb_get_int32(h->pg_buf, start)) & 0x3FFFFFFF;
            mdb_set_bind_size(h, std::max(default_bind, memo_bytes * 2 + 16));
          }
          TGString text(mdb_col_to_string(h, h->pg_buf, start, col->col_type, len));
          if (col->col_type == MDB_MEMO) mdb_set_bind_size(h, default_bind);
          if (text) sqlite3_bind_text(ins.get(), p, text.get(), -1, SQLITE_TRANSIENT);
          else sqlite3_bind_null(ins.get(), p);
          break;
        }
        case MDB_BINARY: sqlite3_bind_blob(ins.get(), p, buf + start, len, SQLITE_TRANSIENT); break;
        default:
          // OLE objects and the rest: present but not read (answers carry them as null).
          sqlite3_bind_zeroblob(ins.get(), p, 0);
          break;
      }
    }
    if (sqlite3_step(ins.get()) != SQLITE_DONE) {
      msg = sqlite3_errmsg(sqlite.get());
      Exec("ROLLBACK", msg);
      return false;
    }
    sqlite3_reset(ins.get());
    sqlite3_clear_bindings(ins.get());
  }
  return Exec("COMMIT", msg);
}

TAccessConnection::TAccessConnection(std::unique_ptr<TImpl> impl) : impl_(std::move(impl)) {}
TAccessConnection::~TAccessConnection() = default;

void TAccessConnection::Interrupt() {
  impl_->interrupted.store(true, std::memory_order_relaxed);
  sqlite3_interrupt(impl_->sqlite.get());  // ends a running statement with SQLITE_INTERRUPT
}

std::unique_ptr<TAccessConnection> TAccessConnection::Connect(const std::string& path, std::string& msg) {
  struct stat st {};
  if (path.empty()) {
    msg = "The Access database has no file name (Database)";
    return nullptr;
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    msg = "Could not find file '" + path + "'.";
    return nullptr;
  }
  auto impl = std::make_unique<TImpl>();
  impl->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!impl->mdb) {
    msg = "'" + path + "' is not an Access database or cannot be read.";
    return nullptr;
  }
  mdb_set_bind_size(impl->mdb.get(), 64 * 1024);
  if (!mdb_read_catalog(impl->mdb.get(), MDB_TABLE)) {
    msg = "The table list of '" + path + "' cannot be read.";
    return nullptr;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  impl->sqlite.reset(db);
  if (rc != SQLITE_OK) {
    msg = db ? sqlite3_errmsg(db) : "SQLite cannot open a memory database";
    return nullptr;
  }
  RegisterJetFunctions(db);
  return std::unique_ptr<TAccessConnection>(new TAccessConnection(std::move(impl)));
}

std::unique_ptr<TResultCursor> TAccessConnection::Open(const std::string& sql, size_t max_rows, std::string& msg) {
  const std::set<std::string> names = ReferencedNames(sql);
  MdbHandle* h = impl_->mdb.get();
  for (unsigned i = 0; i < h->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h->catalog, i));
    if (entry->object_type != MDB_TABLE) continue;
    std::string lower = entry->object_name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!names.count(lower) || impl_->loaded.count(lower)) continue;
    if (!impl_->LoadTable(entry, msg)) return nullptr;
    impl_->loaded.insert(lower);
  }
  const std::string translated = TranslateJetSql(sql);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(impl_->sqlite.get(), translated.c_str(), static_cast<int>(translated.size()), &raw, nullptr) !=
      SQLITE_OK) {
    msg = sqlite3_errmsg(impl_->sqlite.get());
    return nullptr;
  }
  TSqliteStmt stmt(raw);
  if (sqlite3_column_count(raw) == 0) {
    msg = "The statement returns no result set";
    return nullptr;
  }
  if (!sqlite3_stmt_readonly(raw)) {
    msg = "Access databases are read only here";
    return nullptr;
  }
  auto cursor = std::make_unique<TSqliteCursor>(std::move(stmt), impl_->sqlite.get(), max_rows);
  if (!cursor->Start(msg)) return nullptr;
  return cursor;
}

}  // namespace velmora::db
