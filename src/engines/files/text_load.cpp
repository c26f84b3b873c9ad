#include "engines/files/text_load.h"

#include "common/regular_file.h"
#include "engines/files/text_decode.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace velmora::files {
namespace {

Status ReadError(const std::filesystem::path& path, int err) {
  return Status::IoError("Cannot read file " + path.string() + ": " + std::strerror(err));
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

Result<std::string> ReadFileBytes(const std::filesystem::path& path, uint64_t max_bytes) {
  RegularFile file = OpenRegularFile(path);
  if (file.fd.get() < 0) return Status::IoError("Cannot read file " + path.string() + ": " + file.why);
  const auto too_large = [&]() {
    std::string limit = std::to_string(max_bytes) + " bytes";
    if (max_bytes % (1 << 20) == 0) limit += " (" + std::to_string(max_bytes >> 20) + " MiB)";
    return Status::IoError("Cannot read file " + path.string() + ": it is larger than " + limit +
                           ", the most that is read");
  };
  if (file.size > max_bytes) return too_large();
  std::string bytes;
  bytes.reserve(static_cast<size_t>(file.size));
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(file.fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ReadError(path, errno);
    }
    if (n == 0) break;
    // A file that grows while it is read (a log being written) is held to the same cap.
    if (static_cast<uint64_t>(n) > max_bytes - bytes.size()) return too_large();
    bytes.append(buf, static_cast<size_t>(n));
  }
  return bytes;
}

Result<std::string> LoadTextFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR)) return std::string();
  Result<std::string> bytes = ReadFileBytes(path, kMaxTextFileBytes);
  if (!bytes.IsOk()) return bytes;
  Result<std::string> text = DecodeText(*bytes);
  if (!text.IsOk()) return text;
  return JoinLinesCrLf(*text);
}

}  // namespace velmora::files
