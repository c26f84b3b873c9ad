#include "engines/files/file_list.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace velmora::files {
namespace {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The counterpart of an entry whose only attribute is "directory".
bool IsPlainFolder(const std::string& name, const struct stat& st) {
  return S_ISDIR(st.st_mode) && name.front() != '.' && (st.st_mode & S_IWUSR) != 0;
}

}  // namespace

Result<std::string> FileList(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string prefix = slash == std::string::npos ? path : path.substr(slash + 1);

  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) {
    if (errno == ENOENT || errno == ENOTDIR) return std::string();
    return Status::IoError("Cannot list " + folder + ": " + std::strerror(errno));
  }
  const int fd = ::dirfd(dir.get());
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(dir.get())) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !name.starts_with(prefix)) continue;
    struct stat st {};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (!IsPlainFolder(name, st)) names.push_back(name);
    errno = 0;
  }
  if (errno != 0) return Status::IoError("Cannot list " + folder + ": " + std::strerror(errno));
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ',';
    out += name;
  }
  return out;
}

}  // namespace velmora::files
