#include "handlers/app/app_facts.h"

#include <gio/gio.h>

#include "framework/gobject_ptr.h"

namespace velmora {

void OpenWithDefaultHandler(const std::string& target) {
  if (target.empty()) return;
  const GCharPtr scheme(g_uri_parse_scheme(target.c_str()));
  std::string uri = target;
  if (!scheme) {
    const GCharPtr abs(g_canonicalize_filename(target.c_str(), nullptr));
    const GCharPtr file_uri(g_filename_to_uri(abs.get(), nullptr, nullptr));
    if (!file_uri) return;
    uri = file_uri.get();
  }
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

}  // namespace velmora
