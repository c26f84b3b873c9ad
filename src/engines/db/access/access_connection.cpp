#include "engines/db/access/access_connection.h"

#include "common/regular_file.h"
#include "common/sqlite_handles.h"
#include "common/utf8.h"
#include "engines/db/access/access_cursor.h"
#include "engines/db/access/jet_column_types.h"
#include "engines/db/access/jet_functions.h"
#include "engines/db/access/jet_header.h"
#include "engines/db/access/jet_sql.h"
#include "engines/db/access/jet_values.h"
#include "framework/gobject_ptr.h"

#include <iconv.h>
#include <mdbtools.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::db {

namespace {

struct MdbCloser {
  void operator()(MdbHandle* h) const { mdb_close(h); }
};
struct TableFreer {
  void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};

std::string QuoteIdent(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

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

constexpr size_t kDefaultBindSize = 64 * 1024;

void BindText(sqlite3_stmt* ins, int p, const std::string& text) {
  sqlite3_bind_text(ins, p, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Integer, money, floating and decimal columns.
void BindNumberColumn(sqlite3_stmt* ins, int p, MdbHandle* h, const MdbColumn* col) {
  const int start = col->cur_value_start;
  const unsigned char* buf = h->pg_buf;
  switch (col->col_type) {
    case MDB_BYTE: sqlite3_bind_int(ins, p, buf[start]); break;
    case MDB_INT: sqlite3_bind_int(ins, p, static_cast<int16_t>(mdb_get_int16(h->pg_buf, start))); break;
    case MDB_LONGINT: sqlite3_bind_int(ins, p, static_cast<int32_t>(mdb_get_int32(h->pg_buf, start))); break;
    case kMdbBigInt: {
      if (col->cur_value_len != 8) {
        sqlite3_bind_null(ins, p);
        break;
      }
      int64_t v = 0;
      std::memcpy(&v, buf + start, sizeof v);  // little-endian, as Jet stores it
      sqlite3_bind_int64(ins, p, v);
      break;
    }
    case MDB_MONEY: {
      int64_t cents = 0;
      std::memcpy(&cents, buf + start, sizeof cents);  // little-endian, as Jet stores it
      sqlite3_bind_double(ins, p, static_cast<double>(cents) / 10000.0);
      break;
    }
    case MDB_FLOAT: sqlite3_bind_double(ins, p, mdb_get_single(h->pg_buf, start)); break;
    case MDB_DOUBLE: sqlite3_bind_double(ins, p, mdb_get_double(h->pg_buf, start)); break;
    default: {  // MDB_NUMERIC
      GCharPtr text(mdb_numeric_to_string(h, start, col->col_scale, col->col_prec));
      sqlite3_bind_double(ins, p, text ? std::strtod(text.get(), nullptr) : 0.0);
      break;
    }
  }
}

// Text and memo columns. Jet 4 text is read here rather than by libmdb, which loses
// characters outside the BMP.
void BindTextColumn(sqlite3_stmt* ins, int p, MdbHandle* h, const MdbColumn* col) {
  const int start = col->cur_value_start;
  const int len = col->cur_value_len;
  if (col->col_type == MDB_TEXT && !IS_JET3(h)) {
    BindText(ins, p, Utf16ToUtf8(Jet4Text(h->pg_buf + start, static_cast<size_t>(len))));
    return;
  }
  if (col->col_type == MDB_MEMO) {
    // libmdb cuts a memo at its bind size: make room for this one.
    size_t memo_bytes = static_cast<size_t>(mdb_get_int32(h->pg_buf, start)) & 0x3FFFFFFF;
    mdb_set_bind_size(h, std::max(kDefaultBindSize, memo_bytes * 2 + 16));
  }
  GCharPtr text(mdb_col_to_string(h, h->pg_buf, start, col->col_type, len));
  if (col->col_type == MDB_MEMO) mdb_set_bind_size(h, kDefaultBindSize);
  if (text)
    sqlite3_bind_text(ins, p, text.get(), -1, SQLITE_TRANSIENT);
  else
    sqlite3_bind_null(ins, p);
}

// The current row's value of one column, as parameter p of the copy's insert.
void BindColumn(sqlite3_stmt* ins, int p, MdbHandle* h, const MdbColumn* col) {
  const int start = col->cur_value_start;
  const int len = col->cur_value_len;
  if (col->col_type == MDB_BOOL) {
    // A boolean lives in the row's null mask: "present" means true.
    sqlite3_bind_int(ins, p, len == 0 ? -1 : 0);
    return;
  }
  if (len == 0) {
    sqlite3_bind_null(ins, p);
    return;
  }
  switch (col->col_type) {
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case kMdbBigInt:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC: BindNumberColumn(ins, p, h, col); break;
    case MDB_DATETIME: BindText(ins, p, JetDateText(mdb_get_double(h->pg_buf, start))); break;
    case MDB_REPID: BindText(ins, p, len >= 16 ? GuidText(h->pg_buf + start) : std::string()); break;
    case MDB_TEXT:
    case MDB_MEMO: BindTextColumn(ins, p, h, col); break;
    case MDB_BINARY: sqlite3_bind_blob(ins, p, h->pg_buf + start, len, SQLITE_TRANSIENT); break;
    default:
      // OLE objects and the rest: present but not read (answers carry them as null).
      sqlite3_bind_zeroblob(ins, p, 0);
      break;
  }
}

}  // namespace

struct AccessConnection::Impl {
  std::unique_ptr<MdbHandle, MdbCloser> mdb;
  SqliteDbPtr sqlite;
  std::set<std::string> loaded;          // lower-case names of the tables already read
  bool functions = false;                // the Jet functions are registered (on first use)
  std::atomic<bool> interrupted{false};  // set by Interrupt, checked between loaded rows

  bool Exec(const std::string& sql, std::string& msg) {
    char* err = nullptr;
    if (sqlite3_exec(sqlite.get(), sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) return true;
    msg = err ? err : "SQLite error";
    sqlite3_free(err);
    return false;
  }

  // Copies a table into the SQLite copy, in one transaction.
  bool LoadTable(MdbCatalogEntry* entry, std::string& msg);
  // Creates the copy's table; the statement that inserts one row into it, or null.
  SqliteStmtPtr CreateCopy(const std::string& name, const std::vector<MdbColumn*>& cols, std::string& msg);
  bool CopyRows(MdbTableDef* table, const std::vector<MdbColumn*>& cols, sqlite3_stmt* ins, std::string& msg);
  // The file a linked table of this name (ASCII letters in any case) reads its rows
  // from (empty when the link does not say); nullopt when no linked table has the name.
  std::optional<std::string> LinkedFile(std::string_view name);
};

std::optional<std::string> AccessConnection::Impl::LinkedFile(std::string_view name_view) {
  const std::string name(name_view);
  MdbHandle* h = mdb.get();
  MdbCatalogEntry* objects = nullptr;
  bool linked = false;
  for (unsigned i = 0; i < h->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(h->catalog, i));
    if (entry->object_type == MDB_TABLE && std::strcmp(entry->object_name, "MSysObjects") == 0)
      objects = entry;
    if (entry->object_type == MDB_LINKED_TABLE && g_ascii_strcasecmp(entry->object_name, name.c_str()) == 0)
      linked = true;
  }
  if (!linked || !objects) return std::nullopt;
  // The link's target is a column of the system table libmdb's catalog leaves out.
  std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(objects));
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

bool AccessConnection::Impl::LoadTable(MdbCatalogEntry* entry, std::string& msg) {
  std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table(entry));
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
  SqliteStmtPtr ins = CreateCopy(entry->object_name, cols, msg);
  if (!ins || !Exec("BEGIN", msg)) return false;
  return CopyRows(table.get(), cols, ins.get(), msg);
}

SqliteStmtPtr AccessConnection::Impl::CreateCopy(const std::string& name, const std::vector<MdbColumn*>& cols,
                                                 std::string& msg) {
  std::string create = "CREATE TABLE " + QuoteIdent(name) + " (";
  std::string insert = "INSERT INTO " + QuoteIdent(name) + " VALUES (";
  for (size_t i = 0; i < cols.size(); ++i) {
    if (i) {
      create += ", ";
      insert += ", ";
    }
    create += QuoteIdent(cols[i]->name) + " " + DeclaredType(cols[i]->col_type, cols[i]->is_long_auto != 0);
    insert += "?";
  }
  create += ")";
  insert += ")";
  if (!Exec(create, msg)) return nullptr;
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(sqlite.get(), insert.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
    msg = sqlite3_errmsg(sqlite.get());
    return nullptr;
  }
  return SqliteStmtPtr(raw);
}

bool AccessConnection::Impl::CopyRows(MdbTableDef* table, const std::vector<MdbColumn*>& cols,
                                      sqlite3_stmt* ins, std::string& msg) {
  MdbHandle* h = mdb.get();
  mdb_rewind_table(table);
  while (mdb_fetch_row(table)) {
    if (interrupted.load(std::memory_order_relaxed)) {
      Exec("ROLLBACK", msg);
      msg = "interrupted";
      return false;
    }
    for (size_t i = 0; i < cols.size(); ++i) BindColumn(ins, static_cast<int>(i + 1), h, cols[i]);
    if (sqlite3_step(ins) != SQLITE_DONE) {
      msg = sqlite3_errmsg(sqlite.get());
      Exec("ROLLBACK", msg);
      return false;
    }
    sqlite3_reset(ins);
    sqlite3_clear_bindings(ins);
  }
  return Exec("COMMIT", msg);
}

AccessConnection::AccessConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
AccessConnection::~AccessConnection() = default;

void AccessConnection::Interrupt() {
  impl_->interrupted.store(true, std::memory_order_relaxed);
  sqlite3_interrupt(impl_->sqlite.get());  // ends a running statement with SQLITE_INTERRUPT
}

std::unique_ptr<AccessConnection> AccessConnection::Connect(const std::string& path,
                                                            const AccessOptions& options, std::string& msg) {
  if (path.empty()) {
    msg = "The Access database has no file name (Database)";
    return nullptr;
  }
  // Only a regular file (a FIFO would block the job, a device never end), and libmdb
  // reads the very file checked here: it opens the descriptor's /proc/self/fd link.
  const RegularFile file = OpenRegularFile(path);
  if (file.fd.get() < 0) {
    msg = file.error == ENOENT || file.error == ENOTDIR ? "Could not find file '" + path + "'."
                                                        : "Cannot read '" + path + "': " + file.why;
    return nullptr;
  }
  JetHeader header;
  if (!ReadJetHeader(file.fd.get(), path, header, msg)) return nullptr;
  if (header.office_encrypted) {
    msg = "'" + path +
          "' is encrypted with its database password (Access 2007 or later), which cannot be read here.";
    return nullptr;
  }
  const bool jet3 = header.format == JetHeader::Format::kJet3;
  const int code_page = jet3 ? Jet3TextCodePage(header.sort_order, options.jet3_code_page) : 0;
  // Checked before libmdb reads anything of the file: without the password no table
  // is read.
  if (!PasswordOpens(header, options.password, code_page)) {
    msg = "Not a valid password.";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  const std::string checked = "/proc/self/fd/" + std::to_string(file.fd.get());
  impl->mdb.reset(mdb_open(checked.c_str(), MDB_NOFLAGS));
  if (!impl->mdb) {
    msg = "'" + path + "' is not an Access database or cannot be read.";
    return nullptr;
  }
  if (jet3 && !UseJet3CodePage(impl->mdb.get(), code_page, msg)) return nullptr;
  mdb_set_bind_size(impl->mdb.get(), kDefaultBindSize);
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
  return std::unique_ptr<AccessConnection>(new AccessConnection(std::move(impl)));
}

std::unique_ptr<ResultCursor> AccessConnection::Open(const std::string& sql, size_t max_rows,
                                                     std::string& msg) {
  const JetTranslation translated = TranslateJetSql(sql);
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
  if (sqlite3_prepare_v2(impl_->sqlite.get(), translated.sql.c_str(), static_cast<int>(translated.sql.size()),
                         &raw, nullptr) != SQLITE_OK) {
    msg = sqlite3_errmsg(impl_->sqlite.get());
    // A linked table keeps its rows in another file, which is not opened from here.
    static constexpr std::string_view kNoSuchTable = "no such table: ";
    if (msg.rfind(kNoSuchTable, 0) == 0) {
      const std::string name = msg.substr(kNoSuchTable.size());
      if (auto file = impl_->LinkedFile(name)) {
        msg = "The table '" + name + "' is linked to a table of " +
              (file->empty() ? "another file" : "'" + *file + "'") + "; open that file to read it.";
      }
    }
    return nullptr;
  }
  SqliteStmtPtr stmt(raw);
  if (sqlite3_column_count(raw) == 0) {
    msg = "The statement returns no result set";
    return nullptr;
  }
  if (!sqlite3_stmt_readonly(raw)) {
    msg = "Access databases are read only here";
    return nullptr;
  }
  auto cursor = std::make_unique<AccessCursor>(std::move(stmt), impl_->sqlite.get(), max_rows);
  if (!cursor->Start(msg)) return nullptr;
  return cursor;
}

}  // namespace velmora::db
