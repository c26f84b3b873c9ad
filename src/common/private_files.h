// Folders and files that hold the user's ledger data or settings (packages, extracted
// archives, settings files) are the user's alone: made owner-only (0700 folders, 0600
// files) whatever the umask. Plain functions; the caller owns what they return.
#pragma once

#include <filesystem>
#include <system_error>

namespace velmora {

inline constexpr unsigned kPrivateFolderMode = 0700;
inline constexpr unsigned kPrivateFileMode = 0600;

// Makes one folder with mode 0700. Returns 0, or the errno of mkdir (EEXIST when
// something of that name is there; it is left as it is).
int MakePrivateFolder(const std::filesystem::path& dir);

// Makes dir and its missing parents, each new one 0700; folders already there keep
// their modes. False with ec set when one cannot be made.
bool CreatePrivateFolders(const std::filesystem::path& dir, std::error_code& ec);

// open(file, flags | O_CREAT | O_CLOEXEC) with mode 0600 set on the open file. Returns
// the descriptor, or -1 with errno set.
int OpenPrivateFile(const std::filesystem::path& file, int flags);

}  // namespace velmora
