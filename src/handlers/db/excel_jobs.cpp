#include "handlers/db/excel_jobs.h"

#include <gtk/gtk.h>

#include <memory>

#include "engines/excel/dm_common_excel.h"
#include "engines/excel/dm_excel.h"
#include "handlers/db/file_jobs.h"

namespace velmora {

namespace {

constexpr int kFailed = 9999;
constexpr int kCancelled = 8888;
constexpr const char* kReadFailed = "Excel文件读取异常";

// A member as an integer: numbers, and texts holding one; fallback otherwise.
long long IntMember(const Json& data, const char* name, long long fallback) {
  const auto it = data.find(name);
  if (it == data.end()) return fallback;
  if (it->is_number_unsigned() || it->is_number_integer()) return JsonPathInt(data, name, fallback);
  if (it->is_number_float()) return SaturatingInteger(it->get<double>());
  if (it->is_string()) {
    try {
      return std::stoll(it->get<std::string>());
    } catch (const std::exception&) {
    }
  }
  return fallback;
}

bool BoolMember(const Json& data, const char* name, bool fallback) {
  const auto it = data.find(name);
  if (it == data.end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return it->get<std::string>() == "true";
  return fallback;
}

GtkWindow* DialogParent() {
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

// "desc|pattern|desc|pattern;pattern" as the dialog's filters; patterns match without
// regard to letter case ("*.xls" also shows "BOOK.XLS").
void AddFilters(GtkFileChooser* chooser, const std::string& filter) {
  std::vector<std::string> parts;
  for (size_t start = 0;;) {
    const size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, parts[i].c_str());
    const std::string& patterns = parts[i + 1];
    for (size_t p = 0;;) {
      const size_t semi = patterns.find(';', p);
      const std::string pattern = patterns.substr(p, semi == std::string::npos ? std::string::npos : semi - p);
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

// Keeps the query's callback with the dialog until it answers; freed with the dialog.
struct TExcelSelectAnswer {
  CallBackPtr callback;

  static void Free(gpointer data) { std::unique_ptr<TExcelSelectAnswer>(static_cast<TExcelSelectAnswer*>(data)); }

  static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    const auto* answer = static_cast<TExcelSelectAnswer*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> files;
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* n = names; n != nullptr; n = n->next) {
        files.emplace_back(static_cast<const char*>(n->data));
        g_free(n->data);
      }
      g_slist_free(names);
      answer->callback->Success(ExcelSelectAnswer(files));
    } else {
      answer->callback->Failure(kCancelled, "");
    }
    g_object_unref(dialog);  // the job's reference; frees this answer too
  }
};

}  // namespace

bool TJsExcelDataJob::Parse(const std::string& request) {
  TJsDataJob::Parse(request);
  if (!FData || !FData->is_object()) {
    SetParseFailure(kFailed, "The request has no data");
    return false;
  }
  return true;
}

std::string ExcelSelectAnswer(const std::vector<std::string>& files) {
  Json list = Json::array();
  for (const auto& path : files) {
    const size_t slash = path.rfind('/');
    list.push_back(Json{{"db", path}, {"file", slash == std::string::npos ? path : path.substr(slash + 1)}});
  }
  Json answer = Json::object();
  answer["Files"] = std::move(list);
  answer["Count"] = files.size();
  return JsonWrite(answer);
}

void TJSExcelSelectFile::Execute() {
  if (gdk_display_get_default() == nullptr) {
    CallBack()->Failure(kFailed, "There is no display to show the file dialog on");
    return;
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, DialogParent(), GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_select_multiple(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  AddFilters(chooser, JsonAsText(JsonPath(*FData, "filter")));
  auto answer = std::make_unique<TExcelSelectAnswer>();
  answer->callback = CallBack();
  TExcelSelectAnswer* raw = answer.get();
  g_object_set_data_full(G_OBJECT(dialog), "velmora-answer", answer.release(), TExcelSelectAnswer::Free);
  g_signal_connect(dialog, "response", G_CALLBACK(TExcelSelectAnswer::OnResponse), raw);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void TJSExcelLoad::Execute() {
  std::optional<Json> result;
  try {
    excel::TdmExcel dm;
    dm.SetFileName(CheckNoNul(JsonAsText(JsonPath(*FData, "FileName")), "FileName"));
    dm.SetSheetName(JsonAsText(JsonPath(*FData, "SheetName")));
    result = dm.LoadData();
  } catch (const std::exception&) {
    result.reset();
  }
  if (!result) {
    CallBack()->Failure(kFailed, kReadFailed);
    return;
  }
  if (JsonPathBool(*result, "header.success")) {
    const Json* body = JsonPath(*result, "body");
    CallBack()->Success(JsonWrite(body ? *body : Json::array()));
  } else {
    CallBack()->Failure(kFailed, JsonPathString(*result, "header.message"));
  }
}

bool TJSCommonExcelLoad::Parse(const std::string& request) {
  if (!TJsExcelDataJob::Parse(request)) return false;
  if (!FData->contains("FileName")) {
    SetParseFailure(kFailed, "The request has no \"FileName\"");
    return false;
  }
  return true;
}

void TJSCommonExcelLoad::Execute() {
  try {
    excel::TdmCommonExcel dm;
    const Json& data = *FData;
    dm.SetFileName(CheckNoNul(JsonAsText(JsonPath(data, "FileName")), "FileName"));
    dm.SetMaxRows(IntMember(data, "MaxRows", dm.MaxRows()));
    dm.SetMaxCols(IntMember(data, "MaxCols", dm.MaxCols()));
    dm.SetAllowFirstColNull(BoolMember(data, "AllowFirstColNull", dm.AllowFirstColNull()));
    dm.SetSheetIndex(IntMember(data, "SheetIndex", 0));
    if (IsCanceled()) return;  // nobody waits for the answer any more
    CallBack()->Success(dm.DataJson());
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

}  // namespace velmora
