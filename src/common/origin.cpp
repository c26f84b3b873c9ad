#include "common/origin.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace velmora {
namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return std::tolower(c); });
  return r;
}

int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

// Percent-decoding of a file URL path; invalid escapes stay as they are.
std::string DecodePath(std::string_view p) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '%' && i + 2 < p.size() && std::isxdigit(static_cast<unsigned char>(p[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(p[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(p.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += p[i];
    }
  }
  return out;
}

// The path with every link of its existing part followed, "." and ".." steps applied;
// none when it cannot be resolved (a loop, a folder that cannot be read).
std::optional<std::string> ResolvedPath(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return resolved.string();
}

constexpr std::string_view kBlobPrefix = "blob:";

bool IsBlobUrl(std::string_view url) {
  return url.size() > kBlobPrefix.size() &&
         std::equal(kBlobPrefix.begin(), kBlobPrefix.end(), url.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::optional<Origin> ParseOrigin(std::string_view url) {
  size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme = Lower(url.substr(0, colon));
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(),
                   [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }))
    return std::nullopt;
  if (scheme == "file") return Origin{"file", "", 0};
  if (scheme == "blob") {
    // A blob URL has the origin of the document that made it, written after "blob:".
    std::string_view inner = url.substr(colon + 1);
    if (IsBlobUrl(inner)) return std::nullopt;
    return ParseOrigin(inner);
  }
  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string host;
  std::string_view port_text;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = Lower(authority.substr(0, close + 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port_text = after.substr(1);
    }
  } else {
    size_t pc = authority.rfind(':');
    host = Lower(authority.substr(0, pc));
    if (pc != std::string_view::npos) port_text = authority.substr(pc + 1);
  }
  if (host.empty()) return std::nullopt;
  int port = DefaultPort(scheme);
  if (!port_text.empty()) {
    if (port_text.size() > 5 ||
        !std::all_of(port_text.begin(), port_text.end(), [](unsigned char c) { return std::isdigit(c); }))
      return std::nullopt;
    port = std::stoi(std::string(port_text));
    if (port > 65535) return std::nullopt;
  }
  return Origin{scheme, host, port};
}

void TrustedOrigins::AddUrl(std::string_view url) {
  auto o = ParseOrigin(url);
  if (!o) return;
  if (o->scheme == "file") {
    trust_files_ = true;
    return;
  }
  if (std::find(origins_.begin(), origins_.end(), *o) == origins_.end()) origins_.push_back(*o);
}

void TrustedOrigins::SetProgramDir(std::string dir) {
  if (!dir.empty()) dir = ResolvedPath(dir).value_or(dir);
  program_dir_ = std::move(dir);
}

bool TrustedOrigins::IsTrusted(std::string_view url) const {
  if (IsBlobUrl(url)) {
    std::string_view inner = url.substr(kBlobPrefix.size());
    return !IsBlobUrl(inner) && IsTrusted(inner);
  }
  auto o = ParseOrigin(url);
  if (!o) return false;
  if (o->scheme == "file") {
    if (!trust_files_ || program_dir_.empty()) return false;
    std::string_view rest = url.substr(url.find(':') + 1);
    if (rest.substr(0, 2) == "//") {
      rest.remove_prefix(2);
      size_t slash = rest.find('/');
      std::string_view host = rest.substr(0, slash);
      if (!host.empty() && host != "localhost") return false;
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string path = DecodePath(rest);
    if (path.find("/../") != std::string::npos || path.ends_with("/..")) return false;
    if (path.find('\0') != std::string::npos) return false;
    // Where the file really is: a link in the program folder to a page elsewhere is
    // not one of the program's pages.
    const std::optional<std::string> resolved = ResolvedPath(path);
    if (!resolved) return false;
    std::string dir = program_dir_;
    if (!dir.ends_with('/')) dir += '/';
    return resolved->starts_with(dir);
  }
  return std::find(origins_.begin(), origins_.end(), *o) != origins_.end();
}

}  // namespace velmora

namespace velmora {

bool TrustedOrigins::IsTrustedDocument(std::string_view url,
                                       const std::optional<std::string>& document_origin) const {
  if (!document_origin || !IsTrusted(url)) return false;
  // An opaque origin ("null": a sandboxed frame, a CSP sandbox) parses as none.
  const std::optional<Origin> held = ParseOrigin(*document_origin);
  return held && held == ParseOrigin(url);
}

}  // namespace velmora
