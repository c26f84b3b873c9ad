// The host's half of the trusted-origin rule: queries are served only for a browser
// whose main frame shows a trusted document; others get the cancel failure.
#pragma once

#include <memory>

#include "common/origin.h"
#include "router/message_router_browser_side.h"

namespace velmora {

TCefMessageRouterBrowserSide::QueryFilter TrustedMainFrameFilter(std::shared_ptr<const TrustedOrigins> trusted);

}  // namespace velmora
