// A modal message box with one OK button (before any window exists).
#pragma once

#include <string>

namespace velmora {

void ShowMessageBox(const std::string& text, const std::string& caption);

}  // namespace velmora
