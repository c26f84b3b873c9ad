#include "handlers/db/db_jobs.h"

#include "common/json_text.h"
#include "engines/db/db_base.h"
#include "engines/db/db_extract.h"
#include "handlers/db/file_jobs.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <mutex>

namespace velmora {

namespace {

std::mutex& DriverLock() {
  static std::mutex lock;
  return lock;
}

db::TOdbcDriverNames& DriverSlot() {
  static db::TOdbcDriverNames names;
  return names;
}

std::string ErrorText(const std::string& sql, const std::string& msg) {
  return "sql:[" + sql + "]\r\nmsg:[" + msg + "]";
}

}  // namespace

void SetOdbcDriverNames(db::TOdbcDriverNames names) {
  std::lock_guard<std::mutex> guard(DriverLock());
  DriverSlot() = std::move(names);
}

db::TOdbcDriverNames OdbcDriverNames() {
  std::lock_guard<std::mutex> guard(DriverLock());
  return DriverSlot();
}

std::string TJsDbJob::ConnectionText() const {
  if (!FData || !FData->is_object()) return {};
  auto it = FData->find("connection");
  if (it == FData->end() || it->is_null()) return {};
  // A string member holding the description's JSON text works as well as the object.
  if (it->is_string()) return it->get<std::string>();
  return JsonWrite(*it, JsonEscape::Utf8);
}

std::string TJsDbJob::Sql() const {
  if (!FData || !FData->is_object()) return {};
  return JsonAsText(JsonPath(*FData, "sql"));
}

void TJsDbJob::AnswerRows(const char* select_type) {
  if (!FData) {
    CallBack()->Success("");
    return;
  }
  const std::string connection = ConnectionText();
  if (connection.empty() || connection == "{}") {
    CallBack()->Failure(kDbConnectFailedCode, "The request has no connection description");
    return;
  }
  const std::string sql = Sql();
  if (sql.empty()) {
    CallBack()->Failure(kDbErrorCode, ErrorText("", "The request has no sql statement"));
    return;
  }
  db::TDBBase base(OdbcDriverNames());
  db::TExtract extract(base);
  try {
    std::string msg;
    if (!extract.SetConfig(connection, msg)) {
      CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
      return;
    }
    extract.SetSQL(sql, select_type);
    // The engine writes compact JSON with the answers' escaping already: no re-parse.
    std::string rows = extract.GetJson(msg);
    CallBack()->Success(std::move(rows));
  } catch (const db::EDBException& e) {
    CallBack()->Failure(e.Code(), e.what());
  }
}

void TJsDbTest::Execute() {
  const std::string connection = ConnectionText();
  if (connection.empty()) {
    CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
    return;
  }
  db::TDBBase base(OdbcDriverNames());
  db::TExtract extract(base);
  try {
    std::string msg;
    if (extract.SetConfig(connection, msg) && extract.TestConnection(msg)) {
      CallBack()->Success("");
    } else {
      CallBack()->Failure(kDbConnectFailedCode, kDbConnectFailedText);
    }
  } catch (const db::EDBException& e) {
    CallBack()->Failure(e.Code(), e.what());
  }
}

void TJsDbGet::Execute() { AnswerRows("Get"); }

void TJsDbAll::Execute() { AnswerRows("All"); }

void TJsDbDefine::Execute() {
  if (!FData) {
    CallBack()->Success("");
    return;
  }
  const std::string connection = ConnectionText();
  if (connection.empty()) {
    CallBack()->Failure(kDbConnectFailedCode, "The request has no connection description");
    return;
  }
  const std::string sql = Sql();
  if (sql.empty()) {
    CallBack()->Failure(kDbErrorCode, ErrorText("", "The request has no sql statement"));
    return;
  }
  db::TDBBase base(OdbcDriverNames());
  std::string msg;
  if (!base.SetConfig(connection, msg)) {
    CallBack()->Failure(kDbConnectFailedCode, msg);
    return;
  }
  db::TExtract extract(base);
  try {
    extract.SetSQL(sql, "Get");
    CallBack()->Success(extract.GetFields(msg));
  } catch (const db::EDBException& e) {
    CallBack()->Failure(e.Code(), e.what());
  }
}

std::string KingdeeMiniAnswer(const std::vector<std::string>& files, const std::string& program_dir,
                              const std::string& work_root) {
  namespace fs = std::filesystem;
  const fs::path target = fs::path(work_root) / "KingdeeMini";
  std::error_code ec;
  fs::create_directories(target, ec);
  const fs::path system_db = target / "System.mda";
  if (!fs::exists(system_db, ec)) {
    // A failed copy is not an error: the answer names the file all the same.
    fs::copy_file(fs::path(program_dir) / "engine" / "KingdeeMini" / "System.mda", system_db, ec);
  }
  Json answer = Json::object();
  Json list = Json::array();
  for (const auto& f : files) list.push_back(Json{{"db", f}, {"file", fs::path(f).filename().string()}});
  answer["Files"] = std::move(list);
  answer["Count"] = files.size();
  answer["SystemDB"] = system_db.string();
  return JsonWrite(answer);
}

namespace {

GtkWindow* ActiveWindow() {
  GList* windows = gtk_window_list_toplevels();
  GtkWindow* parent = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWindow* window = GTK_WINDOW(w->data);
    if (gtk_window_is_active(window)) {
      parent = window;
      break;
    }
    if (parent == nullptr && gtk_widget_get_visible(GTK_WIDGET(window))) parent = window;
  }
  g_list_free(windows);
  return parent;
}

// "desc|pattern|desc|pattern;pattern" as the dialog's filters. Patterns match without
// regard to letter case, as on the system the pages were written for.
void AddFilters(GtkFileChooser* chooser, const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, parts[i].c_str());
    size_t p = 0;
    const std::string& patterns = parts[i + 1];
    while (p <= patterns.size()) {
      size_t semi = patterns.find(';', p);
      std::string pattern = patterns.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
      if (!pattern.empty()) {
        std::string ci;
        for (char c : pattern) {
          if (g_ascii_isalpha(c)) {
            ci += '[';
            ci += g_ascii_tolower(c);
            ci += g_ascii_toupper(c);
            ci += ']';
          } else {
            ci += c;
          }
        }
        gtk_file_filter_add_pattern(f, ci.c_str());
      }
      if (semi == std::string::npos) break;
      p = semi + 1;
    }
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
}

struct TSelectFileAnswer {
  CallBackPtr callback;

  static void Free(gpointer data) { std::unique_ptr<TSelectFileAnswer>(static_cast<TSelectFileAnswer*>(data)); }

  static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    const auto* answer = static_cast<TSelectFileAnswer*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> files;
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* n = names; n != nullptr; n = n->next) {
        files.emplace_back(static_cast<const char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
      auto context = FileJobContext();
      answer->callback->Success(KingdeeMiniAnswer(files, context->programDir, context->workRoot));
    } else {
      answer->callback->Failure(kDbDialogCancelledCode, "");
    }
    g_object_unref(dialog);  // the job's reference; frees this answer too
  }
};

}  // namespace

void TJsDbSelect_File::Execute() {
  if (gdk_display_get_default() == nullptr) {
    CallBack()->Failure(9999, "There is no display to show the file dialog on");
    return;
  }
  const std::string filter = FData && FData->is_object() ? JsonAsText(JsonPath(*FData, "filter")) : std::string();
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, ActiveWindow(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  AddFilters(chooser, filter);
  auto answer = std::make_unique<TSelectFileAnswer>();
  answer->callback = CallBack();
  TSelectFileAnswer* raw = answer.get();
  g_object_set_data_full(G_OBJECT(dialog), "velmora-answer", answer.release(), TSelectFileAnswer::Free);
  g_signal_connect(dialog, "response", G_CALLBACK(TSelectFileAnswer::OnResponse), raw);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace velmora
