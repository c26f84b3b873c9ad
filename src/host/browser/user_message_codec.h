// ProcessMessage <-> WebKitUserMessage on the host side (the GVariant form is shared
// with the web process through framework/gvariant_message.h).
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <optional>

#include "framework/process_message.h"

namespace velmora {

// A floating WebKitUserMessage (the send call takes ownership).
WebKitUserMessage* ToUserMessage(const ProcessMessage& message);
// None when the parameters are not of the shape above. The first file of the message,
// if any, comes with it.
std::optional<ProcessMessage> FromUserMessage(WebKitUserMessage* message);
// UTF-16 units of the message's strings, counted in place.
size_t UserMessageStringUnits(WebKitUserMessage* message);

}  // namespace velmora
