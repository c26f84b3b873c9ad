#include "engines/files/tree_remove.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace velmora::files {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

Status Fail(const std::string& what, int err) {
  return Status::IoError("Cannot delete " + what + ": " + std::strerror(err));
}

// Empties the folder open as dirFd (owned by this call) and everything below it.
// Sub-folders are opened relative to their parent with O_NOFOLLOW, so a folder swapped
// for a link while we work is refused instead of followed.
Status EmptyFolder(int dir_fd, const std::string& shown) {
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(dir_fd));
  if (!dir) {
    const int err = errno;
    ::close(dir_fd);
    return Fail(shown, err);
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) return Fail(shown, errno);
  const int fd = ::dirfd(dir.get());
  for (const std::string& name : names) {
    const std::string child = shown + "/" + name;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return Fail(child, errno);
    }
    if (S_ISDIR(st.st_mode)) {
      const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) return Fail(child, errno);
      if (Status emptied = EmptyFolder(sub, child); !emptied.IsOk()) return emptied;
      if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return Fail(child, errno);
    } else if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      return Fail(child, errno);
    }
  }
  return Status::Ok();
}

}  // namespace

Status RemoveTree(const std::filesystem::path& path) {
  const std::string shown = path.string();
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return Status::Ok();
    return Fail(shown, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return Fail(shown, errno);
    return Status::Ok();
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(shown, errno);
  if (Status emptied = EmptyFolder(fd, shown); !emptied.IsOk()) return emptied;
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return Fail(shown, errno);
  return Status::Ok();
}

}  // namespace velmora::files
