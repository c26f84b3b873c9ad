#include "handlers/files/file_dialog.h"

#include <gtk/gtk.h>

#include <memory>

#include "framework/gobject_ptr.h"

namespace velmora {
namespace {

// The window a dialog belongs to: the active toplevel, else any visible one.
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

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

// Patterns match without regard to letter case, as on the system the pages were written
// for ("*.xls" also shows "BOOK.XLS").
std::string CaseInsensitive(const std::string& pattern) {
  std::string out;
  for (char c : pattern) {
    if (g_ascii_isalpha(c)) {
      out += '[';
      out += g_ascii_tolower(c);
      out += g_ascii_toupper(c);
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

void AddFilters(GtkFileChooser* chooser, const std::string& filter) {
  if (filter.empty()) return;
  const auto parts = Split(filter, '|');
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, parts[i].c_str());
    for (const auto& pattern : Split(parts[i + 1], ';')) {
      if (!pattern.empty()) gtk_file_filter_add_pattern(f, CaseInsensitive(pattern).c_str());
    }
    gtk_file_chooser_add_filter(chooser, f);  // takes the floating reference
  }
}

// Rides on the dialog as its object data until the dialog is freed.
struct DialogAnswer {
  FileDialogDone done;

  static void Free(gpointer data) { std::unique_ptr<DialogAnswer>(static_cast<DialogAnswer*>(data)); }

  static void OnResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    const auto* answer = static_cast<DialogAnswer*>(data);
    if (response == GTK_RESPONSE_ACCEPT) {
      std::vector<std::string> chosen;
      GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      for (GSList* n = names; n != nullptr; n = n->next) {
        const GCharPtr name(static_cast<gchar*>(n->data));
        chosen.emplace_back(name.get());
      }
      g_slist_free(names);
      answer->done(std::move(chosen));
    } else {
      answer->done(std::nullopt);
    }
    g_object_unref(dialog);  // the reference taken at creation; frees this answer too
  }
};

}  // namespace

bool ShowFileDialog(const FileDialogRequest& request, FileDialogDone done) {
  if (gdk_display_get_default() == nullptr) return false;
  const bool folder = request.kind == FileDialogRequest::Kind::kSelectFolder;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title.empty() ? nullptr : request.title.c_str(), DialogParent(),
      folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, request.multiple && !folder);
  if (folder) gtk_file_chooser_set_create_folders(chooser, FALSE);
  if (!request.folder.empty() && g_file_test(request.folder.c_str(), G_FILE_TEST_IS_DIR)) {
    gtk_file_chooser_set_current_folder(chooser, request.folder.c_str());
  }
  AddFilters(chooser, request.filter);
  auto answer = std::make_unique<DialogAnswer>();
  answer->done = std::move(done);
  DialogAnswer* raw = answer.get();
  g_object_set_data_full(G_OBJECT(dialog), "velmora-answer", answer.release(), DialogAnswer::Free);
  g_signal_connect(dialog, "response", G_CALLBACK(DialogAnswer::OnResponse), raw);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return true;
}

}  // namespace velmora
