// Starting a program on a file of the program folder, without a shell, answering with
// the launcher codes the pages know: 33 started, 2 not found, 5 permission denied,
// 11 not an executable, 0 any other failure.
#pragma once

#include <filesystem>
#include <string>

#include "common/status.h"

namespace velmora::files {

// What a launch attempt did; a program that could not be started is a launcher code,
// not a failure.
struct Launch {
  int code = 0;              // launcher code
  std::string command_line;  // command + " \"" + program folder + "/" + file + "\""
};

// Starts the program named by command (split like a shell would, but never run by
// one; searched in PATH) with the file's absolute path as one extra argument. An
// empty command starts the file itself. InvalidInput, and nothing is started, when file
// would resolve outside program_dir or passes a link that cannot be resolved.
Result<Launch> LaunchOnProgramFile(const std::string& command, const std::string& file,
                                   const std::filesystem::path& program_dir);

}  // namespace velmora::files
