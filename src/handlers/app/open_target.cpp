#include "handlers/app/open_target.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string_view>
#include <utility>

#include "framework/gobject_ptr.h"

namespace velmora {
namespace {

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         g_ascii_strcasecmp(text.c_str() + text.size() - tail.size(), tail.c_str()) == 0;
}

// The first bytes of the file (what content types are guessed from).
std::string Head(const std::string& path) {
  std::string head(4096, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return head;
}

// The content type GIO gives the file (from its name and first bytes).
std::string ContentType(const std::string& path, const std::string& head) {
  const GCharPtr type(
      g_content_type_guess(path.c_str(), reinterpret_cast<const guchar*>(head.data()), head.size(), nullptr));
  return type ? type.get() : "";
}

// A launcher by its content, whatever its name (GIO reads one without its name as text,
// but another opener might not).
bool HasDesktopEntryGroup(const std::string& head) {
  constexpr std::string_view kGroup = "[Desktop Entry]";
  for (size_t at = head.find(kGroup); at != std::string::npos; at = head.find(kGroup, at + 1))
    if (at == 0 || head[at - 1] == '\n') return true;
  return false;
}

std::string LocalFileRefusal(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "app/openurl: no such file: " + path;
  if (S_ISDIR(st.st_mode)) return "";
  if (!S_ISREG(st.st_mode)) return "app/openurl: not a regular file: " + path;
  if (st.st_mode & 0111) return "app/openurl: refused to open an executable file: " + path;
  const std::string head = Head(path);
  const std::string type = ContentType(path, head);
  const bool launcher = EndsWithNoCase(path, ".desktop") ||
                        g_content_type_is_a(type.c_str(), "application/x-desktop") ||
                        HasDesktopEntryGroup(head);
  if (launcher) return "app/openurl: refused to open a desktop launcher: " + path;
  // Text can be a script, but its default handler shows it; executable content types
  // are started by theirs.
  if (g_content_type_can_be_executable(type.c_str()) && !g_content_type_is_a(type.c_str(), "text/plain"))
    return "app/openurl: refused to open an executable file: " + path;
  return "";
}

// Empty when target may be opened, else why not.
std::string Refusal(const std::string& target) {
  const GCharPtr scheme(g_uri_parse_scheme(target.c_str()));
  if (!scheme) {
    const GCharPtr path(g_canonicalize_filename(target.c_str(), nullptr));
    return LocalFileRefusal(path.get());
  }
  const std::string s = scheme.get();
  if (g_ascii_strcasecmp(s.c_str(), "http") == 0 || g_ascii_strcasecmp(s.c_str(), "https") == 0 ||
      g_ascii_strcasecmp(s.c_str(), "mailto") == 0)
    return "";
  if (g_ascii_strcasecmp(s.c_str(), "file") == 0) {
    const GCharPtr path(g_filename_from_uri(target.c_str(), nullptr, nullptr));
    if (!path) return "app/openurl: not a local file: " + target;
    return LocalFileRefusal(path.get());
  }
  return "app/openurl: only http, https and mailto addresses and local files are opened";
}

}  // namespace

Status CheckOpenTarget(const std::string& target) {
  std::string refusal = Refusal(target);
  return refusal.empty() ? Status::Ok() : Status::InvalidInput(std::move(refusal));
}

}  // namespace velmora
