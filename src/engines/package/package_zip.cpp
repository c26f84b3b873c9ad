#include "engines/package/package_zip.h"

#include <fcntl.h>
#include <zip.h>

#include <memory>

#include "common/private_files.h"
#include "common/unique_fd.h"

namespace velmora::package {
namespace {

struct ZipDiscarder {
  void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscarder>;

// JSON compresses well already at a low level; the fast level keeps zipping from
// dominating the dump.
constexpr zip_uint32_t kCompressionLevel = 1;

Status AddFiles(const std::filesystem::path& zip_path, const std::filesystem::path& folder,
                const std::vector<std::string>& relative_paths) {
  int error = 0;
  ZipPtr archive(zip_open(zip_path.c_str(), ZIP_TRUNCATE, &error));
  if (!archive) return Status::IoError("cannot create " + zip_path.string());
  for (const auto& rel : relative_paths) {
    std::filesystem::path source_path = folder / rel;
    zip_source_t* source = zip_source_file(archive.get(), source_path.c_str(), 0, -1);
    if (!source) return Status::IoError("cannot read " + source_path.string());
    zip_int64_t index = zip_file_add(archive.get(), rel.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return Status::IoError("cannot add " + rel);
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 kCompressionLevel) != 0)
      return Status::IoError("cannot compress " + rel);
  }
  if (zip_close(archive.get()) != 0) return Status::IoError("cannot write " + zip_path.string());
  archive.release();  // zip_close freed it
  return Status::Ok();
}

}  // namespace

Status ZipFiles(const std::filesystem::path& zip_path, const std::filesystem::path& folder,
                const std::vector<std::string>& relative_paths) {
  // Made here, owner-only and exclusively: libzip keeps the mode of the file it
  // replaces, where it would give a new file the umask's.
  {
    UniqueFd made(OpenPrivateFile(zip_path, O_WRONLY | O_EXCL));
    if (made.get() < 0) return Status::IoError("cannot create " + zip_path.string());
  }
  Status added = AddFiles(zip_path, folder, relative_paths);
  if (!added.IsOk()) ::unlink(zip_path.c_str());  // no half-made zip under the package's name
  return added;
}

}  // namespace velmora::package
