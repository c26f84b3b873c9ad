// ProcessMessage <-> WebKitUserMessage: the name, and the arguments as a GVariant "av"
// whose children are "i" (int32), "b" (boolean) or "aq" (UTF-16 code units).
#pragma once

#include <webkit2/webkit2.h>

#include <optional>

#include "framework/process_message.h"

namespace velmora {

// A floating WebKitUserMessage (the send call takes ownership).
WebKitUserMessage* ToUserMessage(const ProcessMessage& message);
// None when the parameters are not of the shape above.
std::optional<ProcessMessage> FromUserMessage(WebKitUserMessage* message);

}  // namespace velmora
