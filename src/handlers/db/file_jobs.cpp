#include "handlers/db/file_jobs.h"

#include "common/data_folders.h"
#include "engines/files/dm_zip.h"
#include "engines/files/file_list.h"
#include "engines/files/profile_ini.h"
#include "engines/files/program_launcher.h"
#include "engines/files/text_load.h"
#include "engines/files/tree_remove.h"

#include <glib.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace velmora {
namespace {

constexpr int kFailed = 9999;
constexpr int kCancelled = 8888;

std::mutex& ContextLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<const TFileJobContext>& ContextSlot() {
  static std::shared_ptr<const TFileJobContext> context;
  return context;
}

TFileJobContext DefaultContext() {
  TFileJobContext context;
  std::error_code ec;
  context.programDir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
  context.workRoot = std::string(g_get_user_data_dir()) + "/Brantwell/korvel";
  return context;
}

// Beside the program when its folder is writable, else in the user's data folder.
std::string UserConfigFile(const TFileJobContext& context) {
  return WritableDataDir(context.programDir) + "/user.config.ini";
}

// The main window the folder dialog belongs to: the active toplevel, else any visible one.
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

// Keeps the query's callback with the dialog until it answers; freed with the dialog.
struct TDialogAnswer {
  CallBackPtr callback;

  static void Free(gpointer data) { std::unique_ptr<TDialogAnswer>(static_cast<TDialogAnswer*>(data)); }

  static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    const auto* answer = static_cast<TDialogAnswer*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
      gchar* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
      const std::string path = folder != nullptr ? folder : "";
      g_free(folder);
      if (path.empty()) {
        answer->callback->Failure(kFailed, "The chosen folder is not a local folder");
      } else {
        answer->callback->Success(path);
      }
    } else {
      answer->callback->Failure(kCancelled, "");
    }
    g_object_unref(dialog);  // the reference the job gave up; frees this answer too
  }
};

}  // namespace

void SetFileJobContext(TFileJobContext context) {
  auto shared = std::make_shared<const TFileJobContext>(std::move(context));
  const std::lock_guard<std::mutex> guard(ContextLock());
  ContextSlot() = std::move(shared);
}

std::shared_ptr<const TFileJobContext> FileJobContext() {
  const std::lock_guard<std::mutex> guard(ContextLock());
  if (!ContextSlot()) ContextSlot() = std::make_shared<const TFileJobContext>(DefaultContext());
  return ContextSlot();
}

bool TJsMembersJob::Parse(const std::string& request) {
  TJsDataJob::Parse(request);
  if (!FData || !FData->is_object()) {
    SetParseFailure(kFailed, "The request has no data");
    return false;
  }
  for (const char* name : RequiredMembers()) {
    const auto it = FData->find(name);
    if (it == FData->end() || it->is_null()) {
      SetParseFailure(kFailed, std::string("The request has no \"") + name + "\"");
      return false;
    }
  }
  return true;
}

std::string TJsMembersJob::Member(const char* name) const {
  if (!FData || !FData->is_object()) return {};
  const auto it = FData->find(name);
  return it == FData->end() ? std::string() : JsonAsText(&*it);
}

std::string CheckNoNul(std::string text, const char* member) {
  if (text.find('\0') != std::string::npos)
    throw std::invalid_argument(std::string("\"") + member + "\" holds a NUL character");
  return text;
}

std::string TJsMembersJob::PathMember(const char* name) const { return CheckNoNul(Member(name), name); }

void TJSUnZipLoad::Execute() {
  try {
    const files::TdmZip zip(std::filesystem::path(FileJobContext()->workRoot) / "zip");
    const auto target = zip.Extract(PathMember("FileName"));
    Json answer = Json::object();
    answer["DesDir"] = target.string();
    CallBack()->Success(JsonWrite(answer));
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

void TJSDirDel::Execute() {
  try {
    const std::string path = PathMember("DirPath");
    if (!path.empty() && path.front() != '/')
      throw std::invalid_argument("\"DirPath\" must be an absolute path: " + path.substr(0, 256));
    struct stat st {};
    // Only a folder (or a link to one, which loses just the link) is removed.
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) files::RemoveTree(path);
    CallBack()->Success("{}");
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

void TJSTxtLoad::Execute() {
  try {
    Json answer = Json::object();
    answer["data"] = files::LoadTextFile(PathMember("FileName"));
    CallBack()->Success(JsonWrite(answer));
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

void TJSSelectDir::Execute() {
  if (gdk_display_get_default() == nullptr) {
    CallBack()->Failure(kFailed, "There is no display to show the folder dialog on");
    return;
  }
  const std::string title = Member("title");
  const std::string defaultDir = Member("defaultDir");
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), DialogParent(), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, FALSE);
  if (!defaultDir.empty() && g_file_test(defaultDir.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, defaultDir.c_str());
  }
  auto answer = std::make_unique<TDialogAnswer>();
  answer->callback = CallBack();
  TDialogAnswer* raw = answer.get();
  g_object_set_data_full(G_OBJECT(dialog), "velmora-answer", answer.release(), TDialogAnswer::Free);
  g_signal_connect(dialog, "response", G_CALLBACK(TDialogAnswer::OnResponse), raw);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void TJSGetFileList::Execute() {
  try {
    CallBack()->Success(files::FileList(PathMember("path")));
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

void TJSRun::Execute() {
  try {
    const auto result =
        files::LaunchOnProgramFile(PathMember("command"), PathMember("file"), FileJobContext()->programDir);
    CallBack()->Success(std::to_string(result.code) + result.commandLine);
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

void TJSGetCurrentPath::Execute() { CallBack()->Success(FileJobContext()->programDir); }

void TJSGetUserConfig::Execute() {
  CallBack()->Success(
      files::ReadProfileString(UserConfigFile(*FileJobContext()), Member("itemName"), Member("key")));
}

void TJSSetUserConfig::Execute() {
  try {
    const std::string value = Member("value");
    files::WriteProfileString(UserConfigFile(*FileJobContext()), Member("itemName"), Member("key"), value);
    CallBack()->Success(value);
  } catch (const std::exception& e) {
    CallBack()->Failure(kFailed, e.what());
  }
}

}  // namespace velmora
