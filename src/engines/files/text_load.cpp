#include "engines/files/text_load.h"

#include "common/unique_fd.h"
#include "engines/files/text_decode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace velmora::files {
namespace {

std::runtime_error ReadError(const std::filesystem::path& path, int err) {
  return std::runtime_error("Cannot read file " + path.string() + ": " + std::strerror(err));
}

}  // namespace

std::string JoinLinesCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16 + 2);
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      out.append(text.substr(start));
      out += "\r\n";
      break;
    }
    out.append(text.substr(start, end - start));
    out += "\r\n";
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return out;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw ReadError(path, errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw ReadError(path, errno);
  if (S_ISDIR(st.st_mode)) throw ReadError(path, EISDIR);
  std::string bytes;
  if (st.st_size > 0) bytes.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ReadError(path, errno);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

std::string LoadTextFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw ReadError(path, errno);
  }
  return JoinLinesCrLf(DecodeText(ReadFileBytes(path)));
}

}  // namespace velmora::files
