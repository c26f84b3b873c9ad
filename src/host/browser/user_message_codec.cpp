#include "host/browser/user_message_codec.h"

#include "framework/gvariant_message.h"

namespace velmora {

WebKitUserMessage* ToUserMessage(const ProcessMessage& message) {
  return webkit_user_message_new(message.Name().c_str(), ProcessArgumentsToGVariant(message));
}

std::optional<ProcessMessage> FromUserMessage(WebKitUserMessage* message) {
  return ProcessMessageFromGVariant(webkit_user_message_get_name(message),
                                    webkit_user_message_get_parameters(message));
}

}  // namespace velmora
