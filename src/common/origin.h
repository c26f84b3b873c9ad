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
// scheme needs one). "file:" URLs give the origin ("file", "", 0); a "blob:" URL gives
// the origin of the URL inside it.
std::optional<Origin> ParseOrigin(std::string_view url);

// The origins frames may have to get native powers, and for file URLs the folders
// whose files count as trusted.
class TrustedOrigins {
 public:
  // Adds the origin of url (ignored when it has none). A file URL trusts the program
  // folder (programDir) rather than every local file.
  void AddUrl(std::string_view url);
  // The folder is kept with its links resolved, as file URLs are compared.
  void SetProgramDir(std::string dir);

  // A file URL counts by where its file really is (links followed); a blob: URL by the
  // origin written inside it; about:, data: and other URLs without a host never count.
  bool IsTrusted(std::string_view url) const;
  // A document is trusted when its URL is and the origin the engine holds for it
  // (document_origin, as serialized by the engine; none when it could not be read) is
  // that URL's own: a document with an opaque origin never is.
  bool IsTrustedDocument(std::string_view url, const std::optional<std::string>& document_origin) const;
  const std::string& ProgramDir() const { return program_dir_; }

 private:
  std::vector<Origin> origins_;
  bool trust_files_ = false;
  std::string program_dir_;
};

}  // namespace velmora
