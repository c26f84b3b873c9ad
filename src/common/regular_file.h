// Opening a file that is about to be read whole (a text file, a workbook, an Access
// database, an upload's archive): only a regular file is opened for that. A device
// (/dev/zero never ends), a FIFO (blocks until a writer comes) or a socket is refused
// with a readable reason, and nothing is opened that could block or act on being
// opened. The owner of the answer owns its descriptor.
#pragma once

#include "common/unique_fd.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace velmora {

struct RegularFile {
  UniqueFd fd{-1};    // open for reading (blocking reads), or -1
  uint64_t size = 0;  // bytes, as the open descriptor said
  int error = 0;      // errno of a failed stat or open (ENOENT: missing); 0 otherwise
  std::string why;    // when fd is -1: "it is a FIFO (named pipe), not a regular file", strerror's text, ...
};

// Links are followed. The path is checked with stat before it is opened (O_NONBLOCK,
// O_NOCTTY) and the opened descriptor again with fstat, so a file swapped in between is
// refused as well.
RegularFile OpenRegularFile(const std::filesystem::path& path);

// What a file of this st_mode is, for messages: "a folder", "a FIFO (named pipe)", ...
std::string FileKindText(unsigned mode);

}  // namespace velmora
