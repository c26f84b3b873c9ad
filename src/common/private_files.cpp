#include "common/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

int MakePrivateFolder(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), kPrivateFolderMode) != 0) return errno;
  // The umask may have taken bits away from the owner too.
  if (::chmod(dir.c_str(), kPrivateFolderMode) != 0) return errno;
  return 0;
}

bool CreatePrivateFolders(const std::filesystem::path& dir, std::error_code& ec) {
  ec.clear();
  std::filesystem::path walk;
  for (const auto& part : dir.lexically_normal()) {
    walk /= part;
    if (part.empty() || part == "/" || part == "." || part == "..") continue;
    const int err = MakePrivateFolder(walk);
    if (err == 0) continue;
    if (err == EEXIST) {
      if (std::filesystem::is_directory(walk, ec)) continue;
      if (!ec) ec = std::make_error_code(std::errc::not_a_directory);
      return false;
    }
    ec.assign(err, std::generic_category());
    return false;
  }
  return true;
}

int OpenPrivateFile(const std::filesystem::path& file, int flags) {
  const int fd = ::open(file.c_str(), flags | O_CREAT | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) return -1;
  if (::fchmod(fd, kPrivateFileMode) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

}  // namespace velmora
