// Starting a program on a file of the program folder, without a shell, answering with
// the launcher codes the pages know: 33 started, 2 not found, 5 permission denied,
// 11 not an executable, 0 any other failure.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora::files {

class LaunchError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct LaunchResult {
  int code = 0;             // launcher code
  std::string command_line;  // command + " \"" + program folder + "/" + file + "\""
};

// Starts the program named by command (split like a shell would, but never run by
// one; searched in PATH) with the file's absolute path as one extra argument. An
// empty command starts the file itself. Throws LaunchError when file would resolve
// outside programDir or passes a link that cannot be resolved.
LaunchResult LaunchOnProgramFile(const std::string& command, const std::string& file,
                                  const std::filesystem::path& program_dir);

}  // namespace velmora::files
