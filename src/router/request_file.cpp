#include "router/request_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/utf8.h"

namespace velmora {

namespace {

// Writes all of bytes at the file's position; false with errno set on failure.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<UniqueFd> WriteRequestFile(std::u16string_view text, std::string& error) {
  UniqueFd fd(::memfd_create("velmora-request", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) {
    error = std::string("memfd_create: ") + std::strerror(errno);
    return std::nullopt;
  }
  // Converted a slice at a time, so the writer never holds the whole text twice; a
  // slice never ends between the halves of a surrogate pair.
  constexpr size_t kSliceUnits = size_t{64} << 10;
  std::string slice;
  for (size_t at = 0; at < text.size();) {
    size_t n = std::min(kSliceUnits, text.size() - at);
    if (at + n < text.size() && text[at + n - 1] >= 0xD800 && text[at + n - 1] <= 0xDBFF) --n;
    slice.clear();
    AppendUtf16AsUtf8(slice, text.substr(at, n));
    if (!WriteAll(fd.get(), slice)) {
      error = std::string("write: ") + std::strerror(errno);
      return std::nullopt;
    }
    at += n;
  }
  if (::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    error = std::string("F_ADD_SEALS: ") + std::strerror(errno);
    return std::nullopt;
  }
  return fd;
}

std::optional<std::string> ReadRequestFile(int fd, size_t max_bytes, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::string("fstat: ") + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a memory file";
    return std::nullopt;
  }
  const auto size = static_cast<size_t>(st.st_size);
  if (size > max_bytes) {
    error = std::to_string(size) + " bytes as UTF-8, over the limit of " + std::to_string(max_bytes);
    return std::nullopt;
  }
  std::string text(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, text.data() + got, size - got, static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      error = std::string("read: ") + std::strerror(errno);
      return std::nullopt;
    }
    if (n == 0) break;  // an unsealed file that shrank meanwhile
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  // The page's router writes valid UTF-8; anything else is mended, as every request
  // reaches the handlers as valid UTF-8.
  if (!IsValidUtf8(text)) text = RepairUtf8(text);
  return text;
}

}  // namespace velmora
