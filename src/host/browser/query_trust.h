// The host's half of the trusted-origin rule: queries are served only for a browser
// whose main frame shows a trusted document; others get the cancel failure.
#pragma once

#include <memory>

#include "common/origin.h"
#include "router/query_router.h"

namespace velmora {

HostQueryRouter::QueryFilter TrustedMainFrameFilter(std::shared_ptr<const TrustedOrigins> trusted);

}  // namespace velmora
