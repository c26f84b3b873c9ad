#include "host/browser/user_message_codec.h"

#include <gio/gunixfdlist.h>

#include "framework/gvariant_message.h"

namespace velmora {

WebKitUserMessage* ToUserMessage(const ProcessMessage& message) {
  return webkit_user_message_new(message.Name().c_str(), ProcessArgumentsToGVariant(message));
}

std::optional<ProcessMessage> FromUserMessage(WebKitUserMessage* message) {
  std::optional<ProcessMessage> out = ProcessMessageFromGVariant(webkit_user_message_get_name(message),
                                                                 webkit_user_message_get_parameters(message));
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (out && files && g_unix_fd_list_get_length(files) > 0) {
    // A duplicate of the message's own descriptor, which goes with the message.
    const int fd = g_unix_fd_list_get(files, 0, nullptr);
    if (fd >= 0) out->AttachFile(UniqueFd(fd));
  }
  return out;
}

size_t UserMessageStringUnits(WebKitUserMessage* message) {
  return GVariantStringUnits(webkit_user_message_get_parameters(message));
}

}  // namespace velmora
