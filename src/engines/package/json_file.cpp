#include "engines/package/json_file.h"

#include "common/private_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::package {

JsonFile::JsonFile(const std::filesystem::path& path, bool with_bom) : path_(path) {
  fd_ = OpenPrivateFile(path, O_WRONLY | O_TRUNC);
  if (fd_ < 0) throw PackageError("cannot create " + path.string());
  buffer_.reserve(kFlushAt + 64 * 1024);
  if (with_bom) buffer_ = "\xEF\xBB\xBF";
}

JsonFile::~JsonFile() {
  if (fd_ >= 0) ::close(fd_);
}

void JsonFile::Flush() {
  const char* p = buffer_.data();
  size_t left = buffer_.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw PackageError("cannot write " + path_.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  buffer_.clear();
}

void JsonFile::Close() {
  Flush();
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw PackageError("cannot close " + path_.string());
}

}  // namespace velmora::package
