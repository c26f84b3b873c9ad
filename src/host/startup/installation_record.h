// The installation record: $XDG_CONFIG_HOME/Brantwell/<product code>/installation.ini,
// group "Installation" with FileName, InstalledPath, Name and Version.
#pragma once

#include <string>

namespace velmora {

struct InstallationInfo {
  std::string product_code;
  std::string installed_path;  // the program folder; written with a trailing "/"
  std::string name;
  std::string version;
};

// The key file path for a product code; empty when the code would leave the maker's
// folder (a "/" or a "." / ".." name).
std::string InstallationRecordPath(const std::string& product_code);

// Writes the record; false (and nothing written) when the file cannot be written.
bool RegisterInstallation(const InstallationInfo& info);

}  // namespace velmora
