// ZipExtractor: extracts a zip archive into its own folder below the zip work folder,
// replacing what an earlier extraction of an archive with the same name left there.
// Entries are written only inside that folder; no symbolic link is ever created.
#pragma once

#include "common/stop_signal.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>

namespace velmora::files {

class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Archives with more entries are refused unread.
inline constexpr uint64_t kMaxZipEntries = 100000;

class ZipExtractor {
 public:
  // zipRoot: the zip work folder (<work root>/zip), created when missing. stop, when
  // set, ends an extraction between write blocks (a bomb is often a single entry).
  explicit ZipExtractor(std::filesystem::path zip_root, StopSignalPtr stop = nullptr);

  // zipRoot / the archive's file name without its last extension.
  std::filesystem::path TargetFolder(const std::filesystem::path& archive) const;

  // Extracts every entry, recreating folders, into a fresh folder next to the target
  // and swaps it in only when all entries were written, so a damaged archive or a
  // failed write leaves the earlier extraction as it was. Returns the target folder.
  // Throws ZipError (missing or damaged archive, an entry that would land outside
  // the target, a file that cannot be written, stopped). Refused before anything is
  // written: more than kMaxZipEntries entries, or declared sizes that add up to more
  // than the zip folder's file system has free. An entry that inflates beyond its
  // declared size fails as soon as it does, so a zip bomb never fills the disk.
  std::filesystem::path Extract(const std::filesystem::path& archive) const;

 private:
  std::filesystem::path zip_root_;
  StopSignalPtr stop_;
};

}  // namespace velmora::files
