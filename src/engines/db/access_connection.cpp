#include "engines/db/access_connection.h"

#include "engines/db/jet_functions.h"
#include "engines/db/jet_header.h"
#include "engines/db/jet_sql.h"
#include "engines/db/sqlite_handles.h"
#include "common/utf8.h"

#include <iconv.h>
#include <mdbtools.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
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

// ACE's "Large Number" (a signed 64-bit integer), a type libmdb 1.0 has no name for.
constexpr int kMdbBigInt = 0x13;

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
    case MDB_TEXT: return "TEXT COLLATE JETTEXT";
    case MDB_OLE: return "OLE BLOB";
    case MDB_MEMO: return "MEMO TEXT COLLATE JETTEXT";
    case MDB_REPID: return "GUID TEXT";
    case MDB_NUMERIC: return "DECIMAL REAL";
    case kMdbBigInt: return "BIGINT INTEGER";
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
      {"BIGINT", FieldKind::Int64},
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

// Jet 3 keeps 8-bit text in the code page of the Windows that wrote it. libmdb converts
// names and text with the converters of the file's handle, which it sets up from
// process-wide environment variables; they are replaced here for this handle alone, as
// several files may be open at once.
bool UseJet3CodePage(MdbHandle* h, int code_page, std::string& msg) {
  const std::string name = IconvCodePageName(code_page);
  iconv_t in = iconv_open("UTF-8", name.c_str());
  iconv_t out = iconv_open(name.c_str(), "UTF-8");
  const iconv_t none = reinterpret_cast<iconv_t>(-1);
  if (in == none || out == none) {
    if (in != none) iconv_close(in);
    if (out != none) iconv_close(out);
    msg = "The code page " + std::to_string(code_page) + " (access.jet3CodePage) is not known";
    return false;
  }
  mdb_iconv_close(h);  // mdb_close closes the new ones
  h->iconv_in = in;
  h->iconv_out = out;
  return true;
}

}  // namespace

struct TAccessConnection::TImpl {
  std::unique_ptr<MdbHandle, TMdbCloser> mdb;
  TSqliteDb sqlite;
  std::set<std::string> loaded;  // lower-case names of the tables already read
  bool functions = false;        // the Jet functions are registered (on first use)
  std::atomic<bool> interrupted{false};  // set by Interrupt, checked between loaded rows

  bool Exec(const std::string& sql, std::string& msg) {
    char* err = nullptr;
    if (sqlite3_exec(sqlite.get(), sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
    msg = err ? err : "SQLite error";
    sqlite3_free(err);
    return false;
  }

  bool LoadTable(MdbCatalogEntry* entry, std::string& msg);
  // The file a linked table of this name (ASCII letters in any case) reads its rows
  // from (empty when the link does not say); nullopt when no linked table has the name.
  std::optional<std::string> LinkedFile(std::string_view name);
};

std::optional<std::string> TAccessConnection::TImpl::LinkedFile(std::string_view name_view) {
  const std::string name(name_view);
  MdbHandle* h = mdb.get();
  MdbCatalogEntry* objects = nullptr;
  bool linked = false;
  for (unsigned i = 0; i < h->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h->catalog, i));
    if (entry->object_type == MDB_TABLE && std::strcmp(entry->object_name, "MSysObjects") == 0) objects = entry;
    if (entry->object_type == MDB_LINKED_TABLE && g_ascii_strcasecmp(entry->object_name, name.c_str()) == 0)
      linked = true;
  }
  if (!linked || !objects) return std::nullopt;
  // The link's target is a column of the system table libmdb's catalog leaves out.
  std::unique_ptr<MdbTableDef, TTableFreer> table(mdb_read_table(objects));
  if (!table || !mdb_read_columns(table.get())) return std::string();
  const size_t size = h->bind_size + 1;
  std::vector<char> obj_name(size), type(size), database(size);
  int database_len = 0;
  char name_col[] = "Name", type_col[] = "Type", database_col[] = "Database";
  if (mdb_bind_column_by_name(table.get(), name_col, obj_name.data(), nullptr) < 0 ||
      mdb_bind_column_by_name(table.get(), type_col, type.data(), nullptr) < 0 ||
      mdb_bind_column_by_name(table.get(), database_col, database.data(), &database_len) < 0)
    return std::string();
  mdb_rewind_table(table.get());
  while (mdb_fetch_row(table.get())) {
    if (std::atoi(type.data()) == MDB_LINKED_TABLE && g_ascii_strcasecmp(obj_name.data(), name.c_str()) == 0)
      return std::string(database.data(), std::strlen(database.data()));
  }
  return std::string();
}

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
        case kMdbBigInt: {
          if (len != 8) {
            sqlite3_bind_null(ins.get(), p);
            break;
          }
          int64_t v = 0;
          std::memcpy(&v, buf + start, sizeof v);  // little-endian, as Jet stores it
          sqlite3_bind_int64(ins.get(), p, v);
          break;
        }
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

std::unique_ptr<TAccessConnection> TAccessConnection::Connect(const std::string& path, const TAccessOptions& options,
                                                             std::string& msg) {
  struct stat st {};
  if (path.empty()) {
    msg = "The Access database has no file name (Database)";
    return nullptr;
  }
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    msg = "Could not find file '" + path + "'.";
    return nullptr;
  }
  TJetHeader header;
  if (!ReadJetHeader(path, header, msg)) return nullptr;
  if (header.office_encrypted) {
    msg = "'" + path + "' is encrypted with its database password (Access 2007 or later), which cannot be read here.";
    return nullptr;
  }
  const bool jet3 = header.format == TJetHeader::Format::Jet3;
  const int code_page = jet3 ? Jet3TextCodePage(header.sort_order, options.jet3_code_page) : 0;
  // Checked before libmdb reads anything of the file: without the password no table
  // is read.
  if (!PasswordOpens(header, options.password, code_page)) {
    msg = "Not a valid password.";
    return nullptr;
  }
  auto impl = std::make_unique<TImpl>();
  impl->mdb.reset(mdb_open(path.c_str(), MDB_NOFLAGS));
  if (!impl->mdb) {
    msg = "'" + path + "' is not an Access database or cannot be read.";
    return nullptr;
  }
  if (jet3 && !UseJet3CodePage(impl->mdb.get(), code_page, msg)) return nullptr;
  mdb_set_bind_size(impl->mdb.get(), 64 * 1024);
  if (!mdb_read_catalog(impl->mdb.get(), MDB_ANY)) {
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
  RegisterJetCollation(db);  // text columns are declared with it
  return std::unique_ptr<TAccessConnection>(new TAccessConnection(std::move(impl)));
}

std::unique_ptr<TResultCursor> TAccessConnection::Open(const std::string& sql, size_t max_rows, std::string& msg) {
  const TJetTranslation translated = TranslateJetSql(sql);
  if (!translated.error.empty()) {
    msg = translated.error;
    return nullptr;
  }
  if (!impl_->functions && translated.sql.find("jet_") != std::string::npos) {
    RegisterJetFunctions(impl_->sqlite.get());
    impl_->functions = true;
  }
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
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(impl_->sqlite.get(), translated.sql.c_str(), static_cast<int>(translated.sql.size()), &raw,
                         nullptr) !=
      SQLITE_OK) {
    msg = sqlite3_errmsg(impl_->sqlite.get());
    // A linked table keeps its rows in another file, which is not opened from here.
    static constexpr std::string_view kNoSuchTable = "no such table: ";
    if (msg.rfind(kNoSuchTable, 0) == 0) {
      const std::string name = msg.substr(kNoSuchTable.size());
      if (auto file = impl_->LinkedFile(name)) {
        msg = "The table '" + name + "' is linked to a table of " + (file->empty() ? "another file" : "'" + *file + "'") +
              "; open that file to read it.";
      }
    }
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
