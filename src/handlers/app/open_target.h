// What "app/openurl" may hand to the desktop's default handler: http, https and mailto
// addresses, and existing local files (or folders) that can run nothing themselves -
// no execute permission, no desktop launcher, no executable content. A page must not
// be able to start programs through the default handler.
#pragma once

#include <string>

#include "common/status.h"

namespace velmora {

// Ok when target may be opened, else InvalidInput saying why not (a message for the
// page). Other text than a URI is a file path, relative paths against the current folder.
Status CheckOpenTarget(const std::string& target);

}  // namespace velmora
