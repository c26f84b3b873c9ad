// The host's query handlers, registered with the router in their fixed order.
#pragma once

#include <memory>

namespace velmora {

class KorvelApp;
namespace http {
class SimpleHttpControl;
}  // namespace http

// Appends every handler to the router's list in order: main bench, app, service relay,
// database, HTTP. Runs as a task on the UI thread. Gives back the HTTP engine the
// handlers share: the caller owns it and finalizes it at shut-down.
std::shared_ptr<http::SimpleHttpControl> RegisterQueryHandlers(KorvelApp& app);

}  // namespace velmora
