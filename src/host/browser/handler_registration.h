// The host's query handlers, registered with the router in their fixed order, and the
// process-wide services they stand on (created at start-up, stopped at shut-down).
#pragma once

namespace velmora {

class KorvelApp;

// Appends every handler to the router's list in order: main bench, app, service relay,
// database, HTTP. Runs as a task on the UI thread.
void RegisterQueryHandlers(KorvelApp& app);

// Stops and releases the services that start-up created (the HTTP engine).
void FinalizeServices();

}  // namespace velmora
