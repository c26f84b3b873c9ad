// The open-file and choose-folder dialogs of the dialog routes: a GtkFileChooserNative,
// modal to the active window, that reports once when the user closes it. The dialog owns
// itself while it is shown; the caller keeps nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct FileDialogRequest {
  enum class Kind { kOpenFiles, kSelectFolder };
  Kind kind = Kind::kOpenFiles;
  std::string title;   // "" for the toolkit's default
  std::string filter;  // "desc|pattern|desc|pattern;pattern"; patterns ignore letter case
  std::string folder;  // the folder to start in, when it exists
  bool multiple = false;
};

// The chosen local paths (one for a folder), or nothing when the user cancelled.
using FileDialogDone = std::function<void(std::optional<std::vector<std::string>> chosen)>;

// Shows the dialog and returns at once; done runs on the main thread when it closes.
// False, without calling done, when there is no display to show it on.
bool ShowFileDialog(const FileDialogRequest& request, FileDialogDone done);

}  // namespace velmora
