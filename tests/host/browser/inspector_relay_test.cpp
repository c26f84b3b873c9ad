#include "host/browser/inspector_relay.h"

#include <gtest/gtest.h>

using namespace velmora;

TEST(InspectorRelay, LetsThroughOnlyTheFrontEndAndPagelessClients) {
  const std::string ws = "GET /socket/1/1/WebPage HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  struct Case {
    std::string head;
    bool admitted;
  };
  const Case cases[] = {
      {ws + "Host: 127.0.0.1:9333\r\nOrigin: http://127.0.0.1:9333\r\n\r\n", true},
      {ws + "Host: localhost:9333\r\nOrigin: http://LOCALHOST:9333\r\n\r\n", true},
      {ws + "Host: 127.0.0.1:9333\r\n\r\n", true},  // a tool, not a page
      {ws + "Host: 127.0.0.1:9333\r\nOrigin: https://attacker.example\r\n\r\n", false},
      {ws + "Host: 127.0.0.1:9333\r\nOrigin: http://127.0.0.1:9334\r\n\r\n", false},
      {ws + "Host: 127.0.0.1:9333\r\nOrigin: http://127.0.0.1:9333.attacker.example\r\n\r\n", false},
      {ws + "Host: 127.0.0.1:9333\r\nOrigin: null\r\n\r\n", false},
      {ws + "Host: 127.0.0.1:9333\r\nOrigin: http://127.0.0.1:9333\r\nOrigin: "
            "https://attacker.example\r\n\r\n",
       false},
      // DNS rebinding: a page of another name that resolves to this address.
      {ws + "Host: rebind.attacker.example:9333\r\n\r\n", false},
      {ws + "Host: 127.0.0.1:9333\r\nHost: 127.0.0.1:9333\r\n\r\n", false},
      {ws + "\r\n", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:9333\r\nbroken line\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nHost: 127.0.0.1:9333\r\n", false},
      {"\r\n\r\n", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InspectorRelay::ForwardedHead(c.head, 9333).has_value(), c.admitted) << c.head;
}

TEST(InspectorRelay, PlainRequestsEndTheirConnection) {
  // Every request on a connection is looked at: a plain one is the connection's last.
  EXPECT_EQ(InspectorRelay::ForwardedHead(
                "GET / HTTP/1.1\r\nHost: 127.0.0.1:9333\r\nConnection: keep-alive\r\n\r\n", 9333),
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:9333\r\nConnection: close\r\n\r\n");
  const std::string ws =
      "GET /s HTTP/1.1\r\nHost: 127.0.0.1:9333\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
  EXPECT_EQ(InspectorRelay::ForwardedHead(ws, 9333), ws);
}

TEST(InspectorRelay, OnlyTheFrontEndsPageKeepsItsOrigin) {
  // The list of targets shows page titles as markup: it opens sandboxed, as does every
  // answer but the front end's page and the WebSocket's.
  const std::string host = " HTTP/1.1\r\nHost: 127.0.0.1:9333\r\n";
  struct Case {
    std::string head;
    bool sandboxed;
  };
  const Case cases[] = {
      {"GET /" + host + "\r\n", true},
      {"GET /?x=1" + host + "\r\n", true},
      {"GET /./" + host + "\r\n", true},
      {"GET /Main.html" + host + "\r\n", false},
      {"GET /Main.html?ws=127.0.0.1:9333/socket/1/1/WebPage" + host + "\r\n", false},
      {"GET /Main.html/.." + host + "\r\n", true},
      {"GET /socket/1/1/WebPage" + host + "Upgrade: websocket\r\nConnection: Upgrade\r\n\r\n", false},
      {"GET" + host + "\r\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(InspectorRelay::SandboxesAnswer(c.head), c.sandboxed) << c.head;
  EXPECT_EQ(InspectorRelay::SandboxedAnswer("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Security-Policy: sandbox allow-scripts allow-popups "
            "allow-popups-to-escape-sandbox\r\nContent-Type: text/html\r\n");
  EXPECT_EQ(InspectorRelay::SandboxedAnswer("HTTP/1.1 200"), std::nullopt);
}
