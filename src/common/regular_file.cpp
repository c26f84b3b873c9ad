#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora {
namespace {

RegularFile Refused(int error, std::string why) {
  RegularFile file;
  file.error = error;
  file.why = std::move(why);
  return file;
}

RegularFile Failed(int error) { return Refused(error, std::strerror(error)); }

RegularFile NotRegular(unsigned mode) {
  return Refused(0, "it is " + FileKindText(mode) + ", not a regular file");
}

}  // namespace

std::string FileKindText(unsigned mode) {
  switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFIFO: return "a FIFO (named pipe)";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symbolic link";
    default: return "not a file";
  }
}

RegularFile OpenRegularFile(const std::filesystem::path& path) {
  // Checked before the open: opening some devices already does something (a watchdog
  // starts, a tape rewinds), and opening a FIFO waits for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return Failed(errno);
  }
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    return Failed(errno);
  }
  if (::fstat(fd.get(), &st) != 0) {
    return Failed(errno);
  }
  if (!S_ISREG(st.st_mode)) return NotRegular(st.st_mode);
  // O_NONBLOCK means nothing to a regular file; cleared so that whoever reads the
  // descriptor sees ordinary blocking reads.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  RegularFile file;
  file.fd = std::move(fd);
  file.size = static_cast<uint64_t>(st.st_size);
  return file;
}

}  // namespace velmora
