#include "host/browser/inspector_relay.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

#include "common/unique_fd.h"

namespace velmora {
namespace {

// A request head larger than this is not an inspector's.
constexpr size_t kMaxHead = 16 * 1024;

const std::string& Refusal() {
  static const std::string kText = [] {
    const std::string body = "Only the inspector's own pages may connect here.\n";
    return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }();
  return kText;
}

// Ports that browsers refuse to fetch from or open WebSockets to, above the privileged
// range (the port blocking list of the Fetch standard).
constexpr std::array<int, 15> kBlockedPorts = {6666, 6667, 6668, 6669, 6679, 6697, 6665, 10080,
                                               4190, 6566, 5060, 5061, 2049, 3659, 4045};

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  return true;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsOwnAuthority(std::string_view authority, int port) {
  const std::string p = std::to_string(port);
  return authority == "127.0.0.1:" + p || EqualsNoCase(authority, "localhost:" + p);
}

}  // namespace

std::optional<std::string> InspectorRelay::ForwardedHead(std::string_view head, int port) {
  if (!head.ends_with("\r\n\r\n")) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::string_view rest = head.substr(0, head.size() - 2); !rest.empty();) {
    const size_t end = rest.find("\r\n");
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
  }
  if (lines.empty() || lines.front().empty()) return std::nullopt;
  int hosts = 0;
  int origins = 0;
  bool upgrade = false;
  std::string forwarded(lines.front());
  forwarded += "\r\n";
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = Trim(line.substr(colon + 1));
    if (EqualsNoCase(name, "Host")) {
      // A page reaching this port under another name (DNS rebinding) is refused too.
      if (++hosts > 1 || !IsOwnAuthority(value, port)) return std::nullopt;
    } else if (EqualsNoCase(name, "Origin")) {
      if (++origins > 1) return std::nullopt;
      const std::string_view http = "http://";
      if (!value.starts_with(http) || !IsOwnAuthority(value.substr(http.size()), port)) return std::nullopt;
    } else if (EqualsNoCase(name, "Upgrade")) {
      upgrade = true;
    }
    if (!upgrade && EqualsNoCase(name, "Connection")) continue;
    forwarded += line;
    forwarded += "\r\n";
  }
  if (hosts != 1) return std::nullopt;
  if (!upgrade) forwarded += "Connection: close\r\n";
  forwarded += "\r\n";
  return forwarded;
}

bool InspectorRelay::SandboxesAnswer(std::string_view head) {
  const size_t line_end = head.find("\r\n");
  const std::string_view line = head.substr(0, line_end);
  // A WebSocket's answer is no page.
  for (std::string_view rest = head.substr(line_end == std::string_view::npos ? head.size() : line_end + 2);
       !rest.empty();) {
    const size_t end = rest.find("\r\n");
    const std::string_view header = rest.substr(0, end);
    const size_t colon = header.find(':');
    if (colon != std::string_view::npos && EqualsNoCase(header.substr(0, colon), "Upgrade")) return false;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 2);
  }
  const size_t target = line.find(' ');
  if (target == std::string_view::npos) return true;
  std::string_view path = line.substr(target + 1);
  path = path.substr(0, path.find(' '));
  path = path.substr(0, path.find_first_of("?#"));
  return path != "/Main.html";
}

std::optional<std::string> InspectorRelay::SandboxedAnswer(std::string_view start) {
  const size_t end = start.find("\r\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string out(start.substr(0, end + 2));
  // Scripts still run (the list's buttons open the front end, which escapes the sandbox),
  // but in an opaque origin, whose WebSocket the relay refuses.
  out += "Content-Security-Policy: sandbox allow-scripts allow-popups allow-popups-to-escape-sandbox\r\n";
  out += start.substr(end + 2);
  return out;
}

std::optional<int> InspectorRelay::FreeBlockedPort() {
  for (int port : kBlockedPorts) {
    UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::nullopt;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return port;
  }
  return std::nullopt;
}

// One relayed connection, owned by the chain of its asynchronous steps: each step takes
// it over from the last and hands it to the next, or lets it go.
struct InspectorRelay::Connection {
  int port = 0;
  int backend_port = 0;
  GObjectPtr<GSocketConnection> client;
  GObjectPtr<GSocketConnection> backend;
  GObjectPtr<GSocketClient> connector;
  std::string head;
  std::string forwarded;
  bool sandbox = false;
  std::string answer;
  std::array<char, 4096> chunk{};
};

InspectorRelay::InspectorRelay(int port, int backend_port) : port_(port), backend_port_(backend_port) {}

InspectorRelay::~InspectorRelay() {
  if (!service_) return;
  g_socket_service_stop(service_.get());
  g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  g_signal_handlers_disconnect_by_data(service_.get(), this);
}

bool InspectorRelay::Start(std::string& error) {
  service_.reset(g_socket_service_new());
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), static_cast<guint16>(port_)));
  GError* failure = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                     G_SOCKET_PROTOCOL_TCP, nullptr, nullptr, &failure)) {
    error = failure ? failure->message : "cannot listen";
    g_clear_error(&failure);
    service_.reset();
    return false;
  }
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(OnIncoming), this);
  g_socket_service_start(service_.get());
  return true;
}

gboolean InspectorRelay::OnIncoming(GSocketService*, GSocketConnection* client, GObject*, gpointer self) {
  auto* relay = static_cast<InspectorRelay*>(self);
  auto connection = std::make_unique<Connection>();
  connection->port = relay->port_;
  connection->backend_port = relay->backend_port_;
  connection->client.reset(G_SOCKET_CONNECTION(g_object_ref(client)));
  ReadMore(connection.release());
  return TRUE;
}

void InspectorRelay::ReadMore(Connection* connection) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection->client.get()));
  g_input_stream_read_async(in, connection->chunk.data(), connection->chunk.size(), G_PRIORITY_DEFAULT,
                            nullptr, OnHeadRead, connection);
}

void InspectorRelay::OnHeadRead(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (read <= 0) return;  // closed or failed before a whole head came
  connection->head.append(connection->chunk.data(), static_cast<size_t>(read));
  const size_t end = connection->head.find("\r\n\r\n");
  if (end == std::string::npos) {
    if (connection->head.size() < kMaxHead) ReadMore(connection.release());
    return;
  }
  std::optional<std::string> forwarded =
      ForwardedHead(std::string_view(connection->head).substr(0, end + 4), connection->port);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection->client.get()));
  if (!forwarded) {
    g_output_stream_write_all_async(out, Refusal().data(), Refusal().size(), G_PRIORITY_DEFAULT, nullptr,
                                    OnRefusalSent, connection.release());
    return;
  }
  // Whatever came after the head (a WebSocket's first frames) goes on behind it.
  connection->forwarded = *forwarded + connection->head.substr(end + 4);
  connection->sandbox = SandboxesAnswer(connection->head);
  connection->connector.reset(g_socket_client_new());
  Connection* c = connection.release();
  g_socket_client_connect_to_host_async(
      c->connector.get(), "127.0.0.1", static_cast<guint16>(c->backend_port), nullptr, OnBackendConnected, c);
}

void InspectorRelay::OnBackendConnected(GObject* client, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  connection->backend.reset(g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(client), result, nullptr));
  if (!connection->backend) return;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection->backend.get()));
  Connection* c = connection.release();
  g_output_stream_write_all_async(out, c->forwarded.data(), c->forwarded.size(), G_PRIORITY_DEFAULT, nullptr,
                                  OnHeadSent, c);
}

void InspectorRelay::OnHeadSent(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr)) return;
  if (connection->sandbox) {
    ReadAnswer(connection.release());
  } else {
    Splice(connection.release());
  }
}

void InspectorRelay::ReadAnswer(Connection* connection) {
  GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection->backend.get()));
  g_input_stream_read_async(in, connection->chunk.data(), connection->chunk.size(), G_PRIORITY_DEFAULT,
                            nullptr, OnAnswerRead, connection);
}

void InspectorRelay::OnAnswerRead(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  const gssize read = g_input_stream_read_finish(G_INPUT_STREAM(stream), result, nullptr);
  if (read <= 0) return;
  connection->answer.append(connection->chunk.data(), static_cast<size_t>(read));
  std::optional<std::string> start = SandboxedAnswer(connection->answer);
  if (!start) {
    if (connection->answer.size() < kMaxHead) ReadAnswer(connection.release());
    return;
  }
  connection->answer = std::move(*start);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection->client.get()));
  Connection* c = connection.release();
  g_output_stream_write_all_async(out, c->answer.data(), c->answer.size(), G_PRIORITY_DEFAULT, nullptr,
                                  OnAnswerStartSent, c);
}

void InspectorRelay::OnAnswerStartSent(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr)) return;
  Splice(connection.release());
}

void InspectorRelay::Splice(Connection* c) {
  g_io_stream_splice_async(
      G_IO_STREAM(c->client.get()), G_IO_STREAM(c->backend.get()),
      static_cast<GIOStreamSpliceFlags>(G_IO_STREAM_SPLICE_CLOSE_STREAM1 | G_IO_STREAM_SPLICE_CLOSE_STREAM2),
      G_PRIORITY_DEFAULT, nullptr, OnSpliced, c);
}

void InspectorRelay::OnSpliced(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  g_io_stream_splice_finish(result, nullptr);
}

void InspectorRelay::OnRefusalSent(GObject* stream, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Connection> connection(static_cast<Connection*>(data));
  g_output_stream_write_all_finish(G_OUTPUT_STREAM(stream), result, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection->client.get()), nullptr, nullptr);
}

}  // namespace velmora
