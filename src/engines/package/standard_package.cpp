#include "engines/package/standard_package.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "common/json_text.h"
#include "common/private_files.h"
#include "common/sqlite_handles.h"
#include "engines/package/package_zip.h"

namespace velmora::package {
namespace {

constexpr const char* kBalanceFields[24] = {
    "creditOpeningBalance",
    "debitOpeningBalance",
    "fcurCreditOpeningBalance",
    "fcurDebitOpeningBalance",
    "quantityCreditOpeningBalance",
    "quantityDebitOpeningBalance",
    "creditAmount",
    "debitAmount",
    "fcurCreditAmount",
    "fcurDebitAmount",
    "quantityCreditAmount",
    "quantityDebitAmount",
    "creditEndBalance",
    "debitEndBalance",
    "fcurCreditEndBalance",
    "fcurDebitEndBalance",
    "quantityCreditEndBalance",
    "quantityDebitEndBalance",
    "creditYearTotalAmount",
    "debitYearTotalAmount",
    "fcurCreditYearTotalAmount",
    "fcurDebitYearTotalAmount",
    "quantityCreditYearTotalAmount",
    "quantityDebitYearTotalAmount",
};

void AppendInteger(std::string& out, long long v) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, end);
}

std::string_view ColumnText(sqlite3_stmt* s, int col) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
  if (!text) return {};
  return {text, static_cast<size_t>(sqlite3_column_bytes(s, col))};
}

// A column value by its storage class. Integers are written whole (64-bit), not cut to
// 32 bits, so no stored value is changed on its way into the package.
void AppendColumn(std::string& out, sqlite3_stmt* s, int col) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: AppendInteger(out, sqlite3_column_int64(s, col)); break;
    case SQLITE_FLOAT: {
      // An infinite REAL has no JSON number: null, as JSON.stringify writes it.
      const double d = sqlite3_column_double(s, col);
      out += std::isfinite(d) ? FormatDouble(d) : "null";
      break;
    }
    case SQLITE_TEXT: JsonWriteString(out, ColumnText(s, col)); break;
    case SQLITE_BLOB: out += "\"{BLOB}\""; break;
    default: out += "null"; break;
  }
}

// Members collected from lookup rows; a later row with the same name replaces the value
// in place, as assigning a member of a JSON object does.
class MemberList {
 public:
  void Clear() { used_ = 0; }
  std::string& Set(std::string_view name) {
    for (size_t i = 0; i < used_; ++i)
      if (items_[i].first == name) {
        items_[i].second.clear();
        return items_[i].second;
      }
    if (used_ == items_.size()) items_.emplace_back();
    auto& item = items_[used_++];
    item.first.assign(name);
    item.second.clear();
    return item.second;
  }
  void AppendObject(std::string& out) const {
    out += '{';
    for (size_t i = 0; i < used_; ++i) {
      if (i) out += ',';
      JsonWriteString(out, items_[i].first);
      out += ':';
      out += items_[i].second;
    }
    out += '}';
  }

 private:
  std::vector<std::pair<std::string, std::string>> items_;
  size_t used_ = 0;
};

// The package was stopped through its progress function.
class PackageCancelled : public PackageError {
 public:
  PackageCancelled() : PackageError("the package was cancelled") {}
};

}  // namespace

// Turns rows of one statement into JSON objects: its columns by name (without "XID" and
// without the members the group adds itself), then the added members.
class StandardPackage::RowWriter {
 public:
  RowWriter(sqlite3_stmt* stmt, Extra extra, sqlite3_stmt* lookup)
      : stmt_(stmt), extra_(extra), lookup_(lookup) {
    int n = sqlite3_column_count(stmt);
    columns_.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt, i);
      std::string_view sv = name ? name : "";
      auto& c = columns_[static_cast<size_t>(i)];
      if (sv == "XID") {
        if (xid_column_ < 0) xid_column_ = i;
        c.skip = true;
      } else if (extra == Extra::kBalance) {
        for (const char* f : kBalanceFields)
          if (sv == f) c.skip = true;
      } else if (extra == Extra::kExtValue) {
        c.skip = sv == "extValue";
      }
      JsonWriteString(c.key, sv);
      c.key += ':';
    }
  }

  void Append(std::string& out) {
    out += '{';
    bool first = true;
    for (size_t i = 0; i < columns_.size(); ++i) {
      const auto& c = columns_[i];
      if (c.skip) continue;
      if (!first) out += ',';
      first = false;
      out += c.key;
      AppendColumn(out, stmt_, static_cast<int>(i));
    }
    if (extra_ != Extra::kNone) {
      long long xid = xid_column_ >= 0 ? sqlite3_column_int64(stmt_, xid_column_) : 0;
      if (extra_ == Extra::kBalance) {
        for (const char* field : kBalanceFields) {
          if (!first) out += ',';
          first = false;
          out += '"';
          out += field;
          out += "\":";
          LookupMonthlyAmounts(xid, field, out);
        }
      } else {
        if (!first) out += ',';
        out += "\"extValue\":";
        LookupExtValues(xid, out);
      }
    }
    out += '}';
  }

 private:
  struct Column {
    std::string key;  // the escaped member name with its colon
    bool skip = false;
  };

  void LookupMonthlyAmounts(long long xid, const char* field, std::string& out) {
    members_.Clear();
    if (lookup_) {
      sqlite3_reset(lookup_);
      sqlite3_bind_int64(lookup_, 1, xid);
      sqlite3_bind_text(lookup_, 2, field, -1, SQLITE_STATIC);
      while (sqlite3_step(lookup_) == SQLITE_ROW) {
        std::string& value = members_.Set(ColumnText(lookup_, 0));
        switch (sqlite3_column_type(lookup_, 1)) {
          case SQLITE_INTEGER:
          case SQLITE_FLOAT:
          case SQLITE_TEXT: AppendColumn(value, lookup_, 1); break;
          default: value = "null"; break;
        }
      }
    }
    members_.AppendObject(out);
  }

  void LookupExtValues(long long xid, std::string& out) {
    members_.Clear();
    if (lookup_) {
      sqlite3_reset(lookup_);
      sqlite3_bind_int64(lookup_, 1, xid);
      while (sqlite3_step(lookup_) == SQLITE_ROW) {
        int type = sqlite3_column_type(lookup_, 1);
        if (type == SQLITE_TEXT)
          AppendColumn(members_.Set(ColumnText(lookup_, 0)), lookup_, 1);
        else if (type == SQLITE_NULL)
          members_.Set(ColumnText(lookup_, 0)) = "null";
      }
    }
    members_.AppendObject(out);
  }

  sqlite3_stmt* stmt_;
  Extra extra_;
  sqlite3_stmt* lookup_;
  std::vector<Column> columns_;
  int xid_column_ = -1;
  MemberList members_;
};

StandardPackage::StandardPackage(sqlite3* db, std::filesystem::path path, std::filesystem::path filename,
                                 int max_row_each_file)
    : db_(db),
      path_(std::move(path)),
      filename_(std::move(filename)),
      max_row_each_file_(max_row_each_file > 0 ? max_row_each_file : 1) {}

Status StandardPackage::Package() {
  try {
    WriteAll();
  } catch (const PackageCancelled& e) {
    return Status::Canceled(e.what());
  } catch (const std::exception& e) {  // PackageError, and a file system or memory failure
    return Status::IoError(e.what());
  }
  return ZipFiles(filename_, path_, written_);
}

void StandardPackage::WriteAll() {
  json_index_.clear();
  written_.clear();
  records_ = 0;
  WriteSingleFile("select * from O_AccountSet", "accountSet.json");
  WriteSingleFile("select * from O_Currency", "currency.json");
  WriteBatchedFiles("select * from O_Title", "title", Extra::kNone, nullptr);
  WriteBatchedFiles("select * from O_TitleBalance", "titleBalance", Extra::kBalance,
                    "select month, amount from O_TitleBalanceAmount where PXID = ? And code = ?");
  WriteSingleFile("select * from O_AssistantType", "assistantType.json");
  WriteSingleFile("select * from O_AssistantExtend", "assistantExtend.json");
  WriteBatchedFiles("select * from O_Assistant", "assistant", Extra::kExtValue,
                    "select key, value from O_AssistantExtValue where PXID = ?");
  WriteBatchedFiles("select * from O_AssistantBalance", "assistantBalance", Extra::kBalance,
                    "select month, amount from O_AssistantBalanceAmount where PXID = ? And code = ?");
  WriteBatchedFiles("select * from O_Docs", "docs", Extra::kNone, nullptr);
  WriteIndex();
  Report("index");
}

void StandardPackage::Report(std::string_view group) {
  if (progress_ && !progress_(group, static_cast<long long>(written_.size()), records_))
    throw PackageCancelled();
}

void StandardPackage::CloseFile(JsonFile& file, std::string relative, long long count) {
  file.Text() += ']';
  file.Close();
  json_index_.push_back({"/" + relative, count});
  written_.push_back(std::move(relative));
  const std::string& written = written_.back();
  Report(std::string_view(written).substr(0, std::min(written.find('/'), written.find('.'))));
}

void StandardPackage::WriteSingleFile(const char* sql, const char* file_name) {
  // A table that cannot be read (missing) is an empty group; its file is written anyway.
  SqliteStmtPtr stmt = SqlitePrepare(db_, sql);
  JsonFile file(path_ / file_name, true);
  const std::string_view group = std::string_view(file_name).substr(0, std::string_view(file_name).find('.'));
  std::string& text = file.Text();
  text += '[';
  long long count = 0;
  if (stmt) {
    RowWriter writer(stmt.get(), Extra::kNone, nullptr);
    while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
      if (count++) text += ',';
      writer.Append(text);
      file.MaybeFlush();
      Record(group);
    }
  }
  CloseFile(file, file_name, count);
}

void StandardPackage::WriteBatchedFiles(const char* sql, const char* folder, Extra extra,
                                        const char* lookup_sql) {
  SqliteStmtPtr lookup;
  if (lookup_sql) lookup = SqlitePrepare(db_, lookup_sql);
  SqliteStmtPtr stmt = SqlitePrepare(db_, sql);
  if (!stmt) return;
  RowWriter writer(stmt.get(), extra, lookup.get());
  std::unique_ptr<JsonFile> file;
  std::string relative;
  int file_number = 0;
  long long count = 0;
  while (sqlite3_step(stmt.get()) == SQLITE_ROW) {
    if (!file) {
      std::error_code ec;
      CreatePrivateFolders(path_ / folder, ec);
      if (ec) throw PackageError("cannot create folder " + (path_ / folder).string());
      relative = std::string(folder) + "/" + std::to_string(++file_number) + ".json";
      file = std::make_unique<JsonFile>(path_ / relative, true);
      file->Text() += '[';
      count = 0;
    } else {
      file->Text() += ',';
    }
    writer.Append(file->Text());
    file->MaybeFlush();
    Record(folder);
    if (++count == max_row_each_file_) {
      CloseFile(*file, relative, count);
      file.reset();
    }
  }
  if (file) CloseFile(*file, relative, count);
}

void StandardPackage::WriteIndex() {
  JsonFile file(path_ / "index.json", false);
  std::string& text = file.Text();
  text += '[';
  for (size_t i = 0; i < json_index_.size(); ++i) {
    if (i) text += ',';
    text += "{\"filePath\":";
    JsonWriteString(text, json_index_[i].file_path);
    text += ",\"recordCount\":";
    AppendInteger(text, json_index_[i].record_count);
    text += '}';
  }
  text += ']';
  file.Close();
  written_.push_back("index.json");
}

}  // namespace velmora::package
