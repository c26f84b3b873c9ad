// The wire form of a process message between the host and the web process: a
// WebKitUserMessage named as the message, whose parameters are a GVariant "av" holding,
// by index, "i" (int32), "b" (boolean) or "aq" (UTF-16 code units) variants. This unit
// does the GVariant half, so that the host (webkit2.h) and the web process extension
// (webkit-web-extension.h) share one encoding.
// Also the web process's report of a loaded frame ("velmora.frameLoaded").
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/process_message.h"

namespace velmora {

// A floating "av" GVariant of the message's arguments (the message constructor sinks it).
GVariant* ProcessArgumentsToGVariant(const ProcessMessage& message);
// The message named name with the arguments of params; none when params is not an "av"
// of the three kinds. A null params gives a message without arguments.
std::optional<ProcessMessage> ProcessMessageFromGVariant(std::string_view name, GVariant* params);
// UTF-16 units of the "aq" strings in params, counted without copying them, so that a
// receiver can refuse an oversized message before it makes copies of its own.
size_t GVariantStringUnits(GVariant* params);

// Web process -> host when a frame's document has loaded.
inline constexpr const char* kFrameLoadedMessageName = "velmora.frameLoaded";

struct FrameLoadedReport {
  int64_t frame_id = 0;
  bool is_main = false;
  std::u16string url;
};

// (frame id low, frame id high, is main, URL).
ProcessMessage BuildFrameLoadedMessage(const FrameLoadedReport& report);
std::optional<FrameLoadedReport> ParseFrameLoadedMessage(const ProcessMessage& message);

}  // namespace velmora
