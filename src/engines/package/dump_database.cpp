#include "engines/package/dump_database.h"

#include <array>
#include <random>
#include <system_error>

#include "common/private_files.h"
#include "engines/package/standard_package.h"

namespace velmora::package {

std::string NewGuidHex() {
  std::random_device device;
  std::array<unsigned char, 16> bytes{};
  for (size_t i = 0; i < bytes.size(); i += 4) {
    unsigned v = device();
    for (size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<unsigned char>(v >> (8 * k));
  }
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

bool IsSafeAccountText(std::string_view text) {
  std::string_view part;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size()) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c < 32 || c == 127) return false;
      switch (c) {
        case '<':
        case '>':
        case ':':
        case '"':
        case '|':
        case '?':
        case '*': return false;
        default: break;
      }
      if (c != '/' && c != '\\') continue;
    }
    part = text.substr(start, i - start);
    if (part == "." || part == "..") return false;
    start = i + 1;
  }
  // The first part is glued to the GUID, so only later parts can be empty; a final empty
  // part means the text ended with a separator.
  return !(text.size() > 0 && (text.back() == '/' || text.back() == '\\'));
}

Result<std::filesystem::path> DumpDatabase(sqlite3* db, std::string_view account_utf8,
                                           const std::filesystem::path& dumps_dir,
                                           const StandardPackage::Progress& progress) {
  if (!db) return Status::InvalidInput("no database to dump");
  if (!IsSafeAccountText(account_utf8)) return Status::InvalidInput("the account text cannot name a package");
  std::string name = NewGuidHex() + "_";
  for (char c : account_utf8) name += c == '\\' ? '/' : c;
  std::filesystem::path folder = dumps_dir / name;
  std::filesystem::path zip_path = dumps_dir / (name + ".zip");
  std::error_code ec;
  CreatePrivateFolders(folder, ec);
  if (ec) return Status::IoError("cannot create folder " + folder.string() + ": " + ec.message());
  StandardPackage writer(db, folder, zip_path, 500);
  writer.SetProgress(progress);
  const Status written = writer.Package();
  if (written.IsCanceled()) {
    // The GUID makes the first folder of the name this package's own: it goes whole
    // (with the zip, when a nested name puts the zip inside it). Links are removed, not
    // followed.
    std::filesystem::remove_all(dumps_dir / name.substr(0, name.find('/')), ec);
    std::filesystem::remove(zip_path, ec);
  }
  if (!written.IsOk()) return written;
  return zip_path;
}

}  // namespace velmora::package
