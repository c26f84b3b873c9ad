#include "engines/files/tree_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::files {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

[[noreturn]] void Fail(const std::string& what, int err) {
  throw std::runtime_error("Cannot delete " + what + ": " + std::strerror(err));
}

// Empties the folder open as dirFd (owned by this call) and everything below it.
// Sub-folders are opened relative to their parent with O_NOFOLLOW, so a folder swapped
// for a link while we work is refused instead of followed.
void EmptyFolder(int dir_fd, const std::string& shown) {
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dir_fd));
  if (!dir) {
    const int err = errno;
    ::close(dir_fd);
    Fail(shown, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) Fail(shown, errno);
  const int fd = ::dirfd(dir.get());
  for (const std::string& name : names) {
    const std::string child = shown + "/" + name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      Fail(child, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) Fail(child, errno);
      EmptyFolder(sub, child);
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) Fail(child, errno);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      Fail(child, errno);
    }
  }
}

}  // namespace

void RemoveTree(const std::filesystem::path& path) {
  const std::string shown = path.string();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    Fail(shown, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) Fail(shown, errno);
    return;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) Fail(shown, errno);
  EmptyFolder(fd, shown);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) Fail(shown, errno);
}

}  // namespace velmora::files
