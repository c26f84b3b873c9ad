#include "engines/files/zip_extractor.h"

#include "common/private_files.h"
#include "common/regular_file.h"
#include "common/unique_fd.h"
#include "engines/files/text_decode.h"
#include "engines/files/tree_remove.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace velmora::files {
namespace {

// A failure inside the extraction; it unwinds to Extract, which returns it as a Status.
class ZipError : public std::runtime_error {
 public:
  enum class Why { kIo, kRefused, kStopped };
  explicit ZipError(const std::string& message, Why why = Why::kIo)
      : std::runtime_error(message), why_(why) {}

  Status ToStatus() const {
    switch (why_) {
      case Why::kRefused: return Status::InvalidInput(what());
      case Why::kStopped: return Status::Canceled(what());
      case Why::kIo: break;
    }
    return Status::IoError(what());
  }

 private:
  Why why_;
};

ZipError Refusal(const std::string& message) { return ZipError(message, ZipError::Why::kRefused); }

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;
using ZipFileHandle = std::unique_ptr<zip_file_t, ZipFileCloser>;

std::string ErrnoText(int err) { return std::strerror(err); }

// The folder an extraction is written into before it replaces the target; removed
// again unless Release() was called.
class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagingFolder() {
    if (path_.empty()) return;
    RemoveTree(path_);  // best effort: a leftover staging folder harms nothing
  }
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  void Release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

Result<FileSystemSpace> StatFileSystem(const std::filesystem::path& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) {
    return Status::IoError("Cannot read the free space of " + folder.string() + ": " + ErrnoText(errno));
  }
  FileSystemSpace space;
  space.size = static_cast<uint64_t>(fs.f_blocks) * fs.f_frsize;
  space.available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  space.block = fs.f_frsize > 0 ? fs.f_frsize : 4096;
  return space;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// "6.4 MiB", or "812 bytes" below a MiB.
std::string ShortSize(uint64_t bytes) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  if (bytes < kMiB) return std::to_string(bytes) + " bytes";
  const uint64_t tenths = bytes / (kMiB / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " MiB";
}

// "60.6 MiB (63504096 bytes)", or "812 bytes" below a MiB.
std::string SizeText(uint64_t bytes) {
  if (bytes < (uint64_t{1} << 20)) return ShortSize(bytes);
  return ShortSize(bytes) + " (" + std::to_string(bytes) + " bytes)";
}

// What one extraction may take of its file system: the declared sizes before anything
// is written, then the bytes as they inflate, and the free space measured again every
// few megabytes, more often as it nears the reserve (the file system is shared: other
// programs write to it, and files take whole blocks).
class SpaceGuard {
 public:
  SpaceGuard(std::filesystem::path root, const ZipLimits& limits, uint64_t archive_bytes)
      : root_(std::move(root)), limits_(limits), archive_bytes_(archive_bytes) {}

  // data: the bytes the entries declare; entries: how many files and folders they make.
  void CheckDeclared(uint64_t data, uint64_t entries) {
    if (IsBomb(data)) {
      throw Refusal("Archive refused as a zip bomb: its entries declare " + SizeText(data) + ", more than " +
                    std::to_string(limits_.bomb_ratio) + " times its own " + SizeText(archive_bytes_));
    }
    const FileSystemSpace space = Measure();
    const uint64_t need =
        SaturatingAdd(data, entries > UINT64_MAX / space.block ? UINT64_MAX : entries * space.block);
    const uint64_t reserve = Reserve(space);
    const uint64_t spare = space.available > reserve ? space.available - reserve : 0;
    if (need > spare) {
      throw Refusal("Archive refused: it expands to " + SizeText(need) + ", more than the " +
                    SizeText(spare) + " that " + root_.string() + " can spare: " + ShortSize(reserve) +
                    " of it must stay free");
    }
    Plan(space, need);
  }

  // Before n bytes of an entry's data are written.
  void SpendData(uint64_t n) {
    inflated_ = SaturatingAdd(inflated_, n);
    if (IsBomb(inflated_)) {
      throw Refusal("Archive refused as a zip bomb: it inflates to " + SizeText(inflated_) + ", more than " +
                    std::to_string(limits_.bomb_ratio) + " times its own " + SizeText(archive_bytes_));
    }
    Spend(n);
  }

  // Before a file or folder is made: it takes a block of its own.
  void SpendEntry() { Spend(block_); }

 private:
  void Spend(uint64_t n) {
    written_ = SaturatingAdd(written_, n);
    since_check_ = SaturatingAdd(since_check_, n);
    if (since_check_ < next_check_) return;
    const FileSystemSpace space = Measure();
    const uint64_t reserve = Reserve(space);
    if (space.available < SaturatingAdd(reserve, n)) {
      throw Refusal("Archive refused: extracting it would leave less than " + ShortSize(reserve) +
                    " free in " + root_.string() + " (" + ShortSize(space.available) + " free after " +
                    ShortSize(written_) + " written)");
    }
    Plan(space, n);
  }

  FileSystemSpace Measure() {
    Result<FileSystemSpace> measured = limits_.space ? limits_.space(root_) : StatFileSystem(root_);
    if (!measured.IsOk()) throw ZipError(measured.GetStatus().Message());
    const FileSystemSpace space = *measured;
    block_ = std::max<uint64_t>(space.block, 1);
    return space;
  }

  uint64_t Reserve(const FileSystemSpace& space) const {
    return std::min(space.size / 100 * limits_.reserve_percent, limits_.reserve_cap_bytes);
  }

  // The next measure comes after half of what is left above the reserve, so a steady
  // extraction never passes it unseen; never more than space_check_bytes apart.
  void Plan(const FileSystemSpace& space, uint64_t pending) {
    const uint64_t floor = SaturatingAdd(Reserve(space), pending);
    const uint64_t headroom = space.available > floor ? space.available - floor : 0;
    next_check_ = std::clamp<uint64_t>(headroom / 2, 1, std::max<uint64_t>(limits_.space_check_bytes, 1));
    since_check_ = 0;
  }

  bool IsBomb(uint64_t bytes) const {
    if (bytes <= limits_.bomb_floor_bytes) return false;
    if (limits_.bomb_ratio != 0 && archive_bytes_ > UINT64_MAX / limits_.bomb_ratio) return false;
    return bytes > archive_bytes_ * limits_.bomb_ratio;
  }

  std::filesystem::path root_;
  const ZipLimits& limits_;
  uint64_t archive_bytes_;
  uint64_t inflated_ = 0;
  uint64_t written_ = 0;
  uint64_t since_check_ = 0;
  uint64_t next_check_ = 0;
  uint64_t block_ = 4096;
};

// Relative path segments of an entry name, or a refusal text. "\" counts as a
// separator because archives made on Windows sometimes use it.
bool SplitEntryName(const std::string& name, std::vector<std::string>& parts, std::string& why) {
  parts.clear();
  if (name.empty()) {
    why = "an entry has an empty name";
    return false;
  }
  if (name.front() == '/' || name.front() == '\\' || (name.size() > 1 && name[1] == ':')) {
    why = "the entry \"" + name + "\" has an absolute path";
    return false;
  }
  std::string segment;
  const auto flush = [&]() -> bool {
    if (segment == "..") {
      why = "the entry \"" + name + "\" leaves the target folder";
      return false;
    }
    if (!segment.empty() && segment != ".") parts.push_back(segment);
    segment.clear();
    return true;
  };
  for (const char c : name) {
    if (c == '/' || c == '\\') {
      if (!flush()) return false;
    } else if (c == '\0') {
      why = "an entry name holds a NUL character";
      return false;
    } else {
      segment += c;
    }
  }
  return flush();
}

// Lexical check of a link's target seen from the folder that holds the link.
bool LinkStaysInside(const std::vector<std::string>& link_parts, const std::string& target) {
  if (target.empty() || target.front() == '/' || target.front() == '\\') return false;
  long depth = static_cast<long>(link_parts.size()) - 1;
  std::string segment;
  bool inside = true;
  const auto step = [&]() {
    if (segment == "..") {
      if (--depth < 0) inside = false;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
    segment.clear();
  };
  for (const char c : target) {
    if (c == '/' || c == '\\') {
      step();
    } else {
      segment += c;
    }
  }
  step();
  return inside;
}

void MakeFolders(const std::filesystem::path& root, const std::vector<std::string>& parts, size_t count,
                 SpaceGuard& guard) {
  std::filesystem::path p = root;
  for (size_t i = 0; i < count; ++i) {
    p /= parts[i];
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      throw ZipError("Cannot create folder " + p.string() + ": a file of that name exists");
    }
    guard.SpendEntry();
    if (const int err = MakePrivateFolder(p); err != 0 && err != EEXIST) {
      throw ZipError("Cannot create folder " + p.string() + ": " + ErrnoText(err));
    }
  }
}

void WriteEntry(zip_t* zip, zip_uint64_t index, const std::filesystem::path& dest, zip_uint64_t declared,
                const StopSignalPtr& stop, SpaceGuard& guard) {
  ZipFileHandle in(zip_fopen_index(zip, index, 0));
  if (!in) {
    throw ZipError("Cannot read " + dest.filename().string() + " from the archive: " + zip_strerror(zip));
  }
  // The staging folder is new and holds only what we made, so O_NOFOLLOW and a plain
  // truncate are enough: a later entry of the same name overwrites the earlier one.
  guard.SpendEntry();
  UniqueFd out(OpenPrivateFile(dest, O_WRONLY | O_TRUNC | O_NOFOLLOW));
  if (out.get() < 0) throw ZipError("Cannot write " + dest.string() + ": " + ErrnoText(errno));
  std::vector<char> buf(1 << 16);
  zip_uint64_t written = 0;
  for (;;) {
    if (StopRequested(stop)) throw ZipError("The extraction was stopped", ZipError::Why::kStopped);
    const zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
    if (n < 0) {
      throw ZipError("Cannot read " + dest.filename().string() +
                     " from the archive: " + zip_file_strerror(in.get()));
    }
    if (n == 0) break;
    written += static_cast<zip_uint64_t>(n);
    if (written > declared) {
      throw Refusal("Archive refused: the entry \"" + dest.filename().string() +
                    "\" inflates beyond its declared size of " + std::to_string(declared) + " bytes");
    }
    guard.SpendData(static_cast<uint64_t>(n));
    const char* p = buf.data();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      const ssize_t w = ::write(out.get(), p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw ZipError("Cannot write " + dest.string() + ": " + ErrnoText(errno));
      }
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  if (out.Close() != 0) throw ZipError("Cannot write " + dest.string() + ": " + ErrnoText(errno));
}

bool IsSymlinkEntry(zip_t* zip, zip_uint64_t index) {
  zip_uint8_t os = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip, index, 0, &os, &attributes) != 0) return false;
  return os == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::string ReadSmallEntry(zip_t* zip, zip_uint64_t index) {
  ZipFileHandle in(zip_fopen_index(zip, index, 0));
  if (!in) throw ZipError(std::string("Cannot read a link entry: ") + zip_strerror(zip));
  std::string text(4096, '\0');
  const zip_int64_t n = zip_fread(in.get(), text.data(), text.size());
  if (n < 0) throw ZipError(std::string("Cannot read a link entry: ") + zip_file_strerror(in.get()));
  text.resize(static_cast<size_t>(n));
  return text;
}

// A new empty folder "<root>/.<stem>.<n>" (hidden, so a file list of the zip folder
// does not show it while it exists), owner-only like everything extracted into it.
std::string MakeUniqueFolder(const std::filesystem::path& root, const std::string& stem) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path =
        (root / ("." + stem + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1))))
            .string();
    const int err = MakePrivateFolder(path);
    if (err == 0) return path;
    if (err != EEXIST) {
      throw ZipError("Cannot create a folder in " + root.string() + ": " + ErrnoText(err));
    }
  }
  throw ZipError("Cannot create a folder in " + root.string() + ": " + ErrnoText(EEXIST));
}

// What the entries say they inflate to (files and folders counted apart), or a refusal
// of too many entries.
void CheckDeclaredSizes(zip_t* zip, zip_int64_t count, const ZipLimits& limits, SpaceGuard& guard) {
  if (count < 0) throw ZipError(std::string("Cannot read the archive: ") + zip_strerror(zip));
  if (static_cast<uint64_t>(count) > limits.max_entries) {
    throw Refusal("Archive refused: it holds " + std::to_string(count) + " entries, more than " +
                  std::to_string(limits.max_entries));
  }
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      throw ZipError(std::string("Cannot read the archive: ") + zip_strerror(zip));
    }
    if (st.valid & ZIP_STAT_SIZE) total = SaturatingAdd(total, st.size);
  }
  guard.CheckDeclared(total, static_cast<uint64_t>(count));
}

}  // namespace

ZipExtractor::ZipExtractor(std::filesystem::path zip_root, StopSignalPtr stop, ZipLimits limits)
    : zip_root_(std::move(zip_root)), stop_(std::move(stop)), limits_(std::move(limits)) {}

std::filesystem::path ZipExtractor::TargetFolder(const std::filesystem::path& archive) const {
  return zip_root_ / archive.filename().replace_extension();
}

Result<std::filesystem::path> ZipExtractor::Extract(const std::filesystem::path& archive) const {
  struct stat st {};
  const bool had_root = ::lstat(zip_root_.c_str(), &st) == 0;
  Status failure;
  try {
    return ExtractInto(archive);
  } catch (const ZipError& e) {
    failure = e.ToStatus();
  } catch (const std::exception& e) {  // memory, or a path the library refused
    failure = Status::IoError(e.what());
  }
  // A zip folder made for this extraction goes with it (rmdir: only when still empty).
  if (!had_root) ::rmdir(zip_root_.c_str());
  return failure;
}

std::filesystem::path ZipExtractor::ExtractInto(const std::filesystem::path& archive) const {
  const std::filesystem::path target = TargetFolder(archive);
  const std::string name = target.filename().string();
  if (name.empty() || name == "." || name == "..") {
    throw ZipError("The archive name " + archive.string() + " gives no folder name");
  }

  // libzip gets the checked descriptor: a FIFO or a device would block or never end.
  RegularFile file = OpenRegularFile(archive);
  if (file.fd.get() < 0) throw ZipError("Cannot open archive " + archive.string() + ": " + file.why);
  int error = 0;
  ZipHandle zip(zip_fdopen(file.fd.get(), 0, &error));
  if (!zip) {
    zip_error_t ze;
    zip_error_init_with_code(&ze, error);
    const std::string why = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw ZipError("Cannot open archive " + archive.string() + ": " + why);
  }
  file.fd.Release();  // closed by libzip with the archive

  std::error_code ec;
  CreatePrivateFolders(zip_root_, ec);
  if (ec) throw ZipError("Cannot create folder " + zip_root_.string() + ": " + ec.message());

  SpaceGuard guard(zip_root_, limits_, file.size);
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  CheckDeclaredSizes(zip.get(), count, limits_, guard);

  const std::string staging_name = MakeUniqueFolder(zip_root_, name);
  StagingFolder staging(staging_name);

  std::vector<std::string> parts;
  std::string why;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw = zip_get_name(zip.get(), index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) throw ZipError(std::string("Cannot read the archive: ") + zip_strerror(zip.get()));
    const std::string raw_name = raw;
    Result<std::string> decoded = DecodeName(raw_name);
    if (!decoded.IsOk()) throw ZipError(decoded.GetStatus().Message());
    const std::string& entry_name = *decoded;
    if (!SplitEntryName(entry_name, parts, why)) throw Refusal("Archive refused: " + why);
    if (parts.empty()) continue;
    const bool is_folder = raw_name.back() == '/' || raw_name.back() == '\\';
    if (is_folder) {
      MakeFolders(staging.Path(), parts, parts.size(), guard);
      continue;
    }
    if (IsSymlinkEntry(zip.get(), index) && !LinkStaysInside(parts, ReadSmallEntry(zip.get(), index))) {
      throw Refusal("Archive refused: the link \"" + entry_name + "\" points outside the target folder");
    }
    MakeFolders(staging.Path(), parts, parts.size() - 1, guard);
    std::filesystem::path dest = staging.Path();
    for (const std::string& part : parts) dest /= part;
    struct stat st {};
    if (::lstat(dest.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      throw ZipError("Cannot write " + dest.string() + ": a folder of that name exists");
    }
    zip_stat_t declared;
    zip_stat_init(&declared);
    if (zip_stat_index(zip.get(), index, 0, &declared) != 0 || !(declared.valid & ZIP_STAT_SIZE)) {
      throw ZipError("Cannot read the size of \"" + entry_name +
                     "\" in the archive: " + zip_strerror(zip.get()));
    }
    WriteEntry(zip.get(), index, dest, declared.size, stop_, guard);
  }

  // Swap by renames so a failure at any point leaves the earlier extraction in place.
  std::string previous;
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0) {
    previous = MakeUniqueFolder(zip_root_, name + ".old");
    if (::rename(target.c_str(), previous.c_str()) != 0) {
      const int err = errno;
      ::rmdir(previous.c_str());
      throw ZipError("Cannot replace folder " + target.string() + ": " + ErrnoText(err));
    }
  }
  if (::rename(staging_name.c_str(), target.c_str()) != 0) {
    const int err = errno;
    if (!previous.empty()) ::rename(previous.c_str(), target.c_str());
    throw ZipError("Cannot create folder " + target.string() + ": " + ErrnoText(err));
  }
  staging.Release();
  if (!previous.empty()) {
    StagingFolder leftover(previous);  // the earlier extraction, removed on scope exit
  }
  return target;
}

}  // namespace velmora::files
