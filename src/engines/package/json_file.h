// A buffered output file for one JSON text of the package: the caller appends to Text(),
// which is written out whenever it grows past a few hundred kilobytes, so the memory a
// file needs does not depend on its size. Throws PackageError on any write failure: the
// package writer's own exception, which StandardPackage::Package turns into its Status.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

namespace velmora::package {

// A failure while writing the package's files; never leaves the package engine.
class PackageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class JsonFile {
 public:
  // Creates (truncates) the file; with_bom starts it with the UTF-8 byte order mark.
  JsonFile(const std::filesystem::path& path, bool with_bom);
  ~JsonFile();
  JsonFile(const JsonFile&) = delete;
  JsonFile& operator=(const JsonFile&) = delete;

  std::string& Text() { return buffer_; }
  // Writes the buffer out when it is large; call after each appended record.
  void MaybeFlush() {
    if (buffer_.size() >= kFlushAt) Flush();
  }
  // Writes the rest and closes; the file is complete only after this returns.
  void Close();

 private:
  static constexpr size_t kFlushAt = 256 * 1024;
  void Flush();

  std::filesystem::path path_;
  int fd_ = -1;
  std::string buffer_;
};

}  // namespace velmora::package
