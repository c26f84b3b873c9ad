// InspectorRelay: the only way in to WebKit's inspector server. WebKit's server checks
// no origin, so any web page of any browser on the machine could open its WebSocket
// (WebSockets skip CORS) and drive the program's pages. The relay listens on the
// user's port on 127.0.0.1, lets through only requests naming that address as their
// host and coming from the inspector's own front end (or from no page at all), and
// forwards them to WebKit's server, which listens on a port browsers refuse to connect
// to. Runs on the thread-default main context of the thread that starts it; owns its
// listening service and the connections it relays.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <string_view>

#include "framework/gobject_ptr.h"

namespace velmora {

class InspectorRelay {
 public:
  // Listens on 127.0.0.1:port and forwards to 127.0.0.1:backend_port. Start() tells
  // whether the port could be taken.
  InspectorRelay(int port, int backend_port);
  ~InspectorRelay();
  InspectorRelay(const InspectorRelay&) = delete;
  InspectorRelay& operator=(const InspectorRelay&) = delete;

  // False (with the reason in error) when the port cannot be listened on.
  bool Start(std::string& error);

  // The request head (request line and header lines, up to and with the empty line) to
  // send on to WebKit's server, or none when the request is refused: a host other than
  // 127.0.0.1 or localhost with this port, or an Origin other than the front end's own.
  // A plain request is sent on with "Connection: close", so that every request on a
  // connection is looked at.
  static std::optional<std::string> ForwardedHead(std::string_view head, int port);

  // Whether the answer to this request head opens in a sandbox of its own origin. WebKit's
  // list of targets shows every page's title as markup, so a page that names itself
  // with a script would run it there, under the front end's origin; only the front
  // end's own page keeps that origin.
  static bool SandboxesAnswer(std::string_view head);

  // The answer's first bytes with the sandbox header after the status line, or none
  // while the status line is not complete.
  static std::optional<std::string> SandboxedAnswer(std::string_view start);

  // A free port of 127.0.0.1 among those browsers never connect to (none when all are
  // taken): WebKit's server listens there, out of every web page's reach.
  static std::optional<int> FreeBlockedPort();

 private:
  struct Connection;
  static gboolean OnIncoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);
  static void OnHeadRead(GObject* stream, GAsyncResult* result, gpointer connection);
  static void OnBackendConnected(GObject* client, GAsyncResult* result, gpointer connection);
  static void OnHeadSent(GObject* stream, GAsyncResult* result, gpointer connection);
  static void OnAnswerRead(GObject* stream, GAsyncResult* result, gpointer connection);
  static void OnAnswerStartSent(GObject* stream, GAsyncResult* result, gpointer connection);
  static void ReadAnswer(Connection* connection);
  static void Splice(Connection* connection);
  static void OnSpliced(GObject* stream, GAsyncResult* result, gpointer connection);
  static void OnRefusalSent(GObject* stream, GAsyncResult* result, gpointer connection);
  static void ReadMore(Connection* connection);

  int port_;
  int backend_port_;
  GObjectPtr<GSocketService> service_;
};

}  // namespace velmora
