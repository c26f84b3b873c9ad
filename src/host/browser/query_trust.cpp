#include "host/browser/query_trust.h"

namespace velmora {

HostQueryRouter::QueryFilter TrustedMainFrameFilter(std::shared_ptr<const TrustedOrigins> trusted) {
  return [trusted = std::move(trusted)](Browser& browser) {
    auto frame = browser.GetMainFrame();
    return trusted && frame && trusted->IsTrusted(frame->GetUrl());
  };
}

}  // namespace velmora
