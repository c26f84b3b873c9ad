// ZipExtractor: extracts a zip archive into its own folder below the zip work folder,
// replacing what an earlier extraction of an archive with the same name left there.
// Entries are written only inside that folder; no symbolic link is ever created, and an
// archive that would fill the disk is refused (ZipLimits).
#pragma once

#include "common/status.h"
#include "common/stop_signal.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace velmora::files {

// Archives with more entries are refused unread.
inline constexpr uint64_t kMaxZipEntries = 100000;
// An archive that inflates to more than kZipBombRatio times its own size and more than
// kZipBombFloorBytes is refused as a zip bomb (a real ledger export packs 5 to 20 times).
inline constexpr uint64_t kZipBombRatio = 1000;
inline constexpr uint64_t kZipBombFloorBytes = uint64_t{1} << 30;
// What an extraction leaves free on the zip folder's file system: kZipReservePercent of
// it, at most kZipReserveCapBytes.
inline constexpr uint64_t kZipReservePercent = 10;
inline constexpr uint64_t kZipReserveCapBytes = uint64_t{1} << 30;
// The free space is measured again after at most this many bytes were written (sooner
// as the reserve comes near).
inline constexpr uint64_t kZipSpaceCheckBytes = uint64_t{4} << 20;

// A file system's size and the bytes of it free to this user.
struct FileSystemSpace {
  uint64_t size = 0;
  uint64_t available = 0;
  uint64_t block = 4096;  // what the smallest file takes
};

// The space of the file system holding a folder, or why it cannot be read.
using SpaceProbe = std::function<Result<FileSystemSpace>(const std::filesystem::path&)>;

// The limits an extraction is held to; the defaults are the program's (tests lower them).
struct ZipLimits {
  uint64_t max_entries = kMaxZipEntries;
  uint64_t bomb_ratio = kZipBombRatio;
  uint64_t bomb_floor_bytes = kZipBombFloorBytes;
  uint64_t reserve_percent = kZipReservePercent;
  uint64_t reserve_cap_bytes = kZipReserveCapBytes;
  uint64_t space_check_bytes = kZipSpaceCheckBytes;
  SpaceProbe space;  // empty: statvfs
};

class ZipExtractor {
 public:
  // zipRoot: the zip work folder (<work root>/zip), created when missing. stop, when
  // set, ends an extraction between write blocks (a bomb is often a single entry).
  explicit ZipExtractor(std::filesystem::path zip_root, StopSignalPtr stop = nullptr, ZipLimits limits = {});

  // zipRoot / the archive's file name without its last extension.
  std::filesystem::path TargetFolder(const std::filesystem::path& archive) const;

  // Extracts every entry, recreating folders, into a fresh folder next to the target
  // and swaps it in only when all entries were written, so a refused or failed
  // extraction leaves the earlier one as it was and nothing of its own (its staging
  // folder, a zip folder it made). Returns the target folder, or the failure: IoError
  // (missing, damaged or not a regular file, a file that cannot be written), Canceled
  // (stopped), InvalidInput (refused: an entry that would land outside the target, and
  // the limits). Refused before anything is written: more
  // than max_entries entries; declared sizes that make a zip bomb (see kZipBombRatio);
  // declared sizes (each file counted with a block more) that would eat into the reserve
  // (see kZipReservePercent). Refused while it inflates, as soon as it happens: an entry
  // inflating beyond its declared size, the inflated bytes making a zip bomb, or the
  // measured free space falling below the reserve plus what is about to be written.
  Result<std::filesystem::path> Extract(const std::filesystem::path& archive) const;

 private:
  std::filesystem::path ExtractInto(const std::filesystem::path& archive) const;

  std::filesystem::path zip_root_;
  StopSignalPtr stop_;
  ZipLimits limits_;
};

}  // namespace velmora::files
