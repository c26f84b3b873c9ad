// What the app routes tell a page about the program: fixed once the configuration is
// read, then only read (from the UI thread and from job threads, without a lock).
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "common/json_text.h"
#include "router/query_router.h"

namespace velmora {

struct AppFacts {
  std::string product_name;
  std::optional<Json> account_param;  // none when "accountParam" is missing
  std::string exe_dir;                // the program folder, no trailing "/"
};

// Opens an address or a file with the desktop's default handler; failures are silent.
using UrlOpener = std::function<void(const std::string&)>;

// The desktop's default handler: URIs as they are, other text as a file path (relative
// paths against the current folder).
void OpenWithDefaultHandler(const std::string& target);

// Opens the QR-login window for the request object (which has a non-empty "host");
// the window answers the query when it is done. Given by the host.
using QrLoginOpener = std::function<void(const Json& data, const QueryCallbackPtr& callback)>;

}  // namespace velmora
