// Web origins as (scheme, host, port) triples, and the trusted-origin rule that decides
// which frames get the native functions. Compared exactly as parsed, never by prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case; empty for file URLs
  int port = 0;        // the scheme's default when the URL names none; 0 for file URLs

  bool operator==(const Origin&) const = default;
};

// Origin of an absolute URL; none for text that is not one (or has no host where the
// scheme needs one). "file:" URLs give the origin ("file", "", 0).
std::optional<Origin> ParseOrigin(std::string_view url);

// The origins frames may have to get native powers, and for file URLs the folders
// whose files count as trusted.
class TrustedOrigins {
 public:
  // Adds the origin of url (ignored when it has none). A file URL trusts the program
  // folder (programDir) rather than every local file.
  void AddUrl(std::string_view url);
  void SetProgramDir(std::string dir) { programDir_ = std::move(dir); }

  bool IsTrusted(std::string_view url) const;
  const std::vector<Origin>& Origins() const { return origins_; }
  bool TrustsProgramFiles() const { return trustFiles_; }
  const std::string& ProgramDir() const { return programDir_; }

 private:
  std::vector<Origin> origins_;
  bool trustFiles_ = false;
  std::string programDir_;
};

}  // namespace velmora
