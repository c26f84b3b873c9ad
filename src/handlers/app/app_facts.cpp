#include "handlers/app/app_facts.h"

#include <gio/gio.h>

#include <memory>

namespace velmora {

void OpenWithDefaultHandler(const std::string& target) {
  if (target.empty()) return;
  std::unique_ptr<gchar, decltype(&g_free)> scheme(g_uri_parse_scheme(target.c_str()), g_free);
  std::string uri = target;
  if (!scheme) {
    std::unique_ptr<gchar, decltype(&g_free)> abs(g_canonicalize_filename(target.c_str(), nullptr), g_free);
    std::unique_ptr<gchar, decltype(&g_free)> file_uri(g_filename_to_uri(abs.get(), nullptr, nullptr), g_free);
    if (!file_uri) return;
    uri = file_uri.get();
  }
  g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

}  // namespace velmora
