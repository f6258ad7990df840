// A small peer program: two instances of it meet over loopback.
//   netpeer host        hosts on a port of the system's choice and prints "port N"
//   netpeer join N      joins the host on port N
// The joining side first throws malformed input at the host, then shakes hands, and both
// sides exchange one TCP frame and one UDP datagram each way through the callbacks. The
// exit status is 0 when everything arrived in time.
#include "engine/services/Network/Network.h"
#include "platform/Clock.h"
#include "platform/Socket.h"
#include "tests/support/WaitUntil.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

constexpr float kVersion = 0.56f;
constexpr double kWaitSeconds = 10;

std::atomic<bool> joined{false};
std::atomic<bool> left{false};
std::atomic<bool> gotTcp{false};
std::atomic<bool> gotUdp{false};
std::atomic<int32_t> peerSlot{-1};

void OnJoined(int32_t slot, const char*) {
  peerSlot = slot;
  joined = true;
}
void OnLeft(int32_t, const Network::LeftReason&) { left = true; }
void OnMessage(int32_t slot, const uint8_t* p, int32_t n) {
  const std::string text(reinterpret_cast<const char*>(p), size_t(n));
  Network::Network* self = Network::Network::CallbackSource();
  if (text == "tcp from joiner" || text == "tcp from host") gotTcp = true;
  if (text == "udp from joiner" || text == "udp from host") gotUdp = true;
  // The host answers in kind.
  if (self && self->IsHost() && text == "tcp from joiner") self->SendTo(slot, "tcp from host", 13);
  if (self && self->IsHost() && text == "udp from joiner") self->SendUdpTo(slot, "udp from host", 13);
}

int Fail(const char* what) {
  std::fprintf(stderr, "netpeer: %s\n", what);
  return 1;
}

int RunHost() {
  Network::Network peer(20536, kVersion, "Host");
  if (!peer.Host(64, 0)) return Fail("cannot host");
  std::printf("port %u\n", unsigned(peer.ListenPort()));
  std::fflush(stdout);
  if (!WaitUntil(kWaitSeconds, [&] { return joined.load(); })) return Fail("nobody joined");
  if (!WaitUntil(kWaitSeconds, [&] { return gotTcp.load(); })) return Fail("no TCP frame");
  if (!WaitUntil(kWaitSeconds, [&] { return gotUdp.load(); })) return Fail("no UDP datagram");
  if (!WaitUntil(kWaitSeconds, [&] { return left.load(); })) return Fail("the player never left");
  return 0;
}

int RunJoin(uint16_t port) {
  const Platform::NetAddress host = Platform::MakeAddress(127, 0, 0, 1, port);
  // Malformed input first: a frame too long to be one, and garbage ending in half a length word.
  const uint8_t bad[][4] = {{0xFF, 0xFF, 0x00, 0x00}, {0x00, 0x00, 0x01, 0x02}, {0x05, 0x00, 0xFF, 0x09}};
  for (const auto& bytes : bad) {
    const Platform::SocketHandle s = Platform::CreateTcpSocket();
    if (!Platform::Connect(s, host)) return Fail("raw connect failed");
    Platform::Send(s, bytes, sizeof bytes);
    Platform::CloseSocket(s);
  }

  Network::Network peer(20536, kVersion, "Joiner");
  if (!peer.Connect(host)) return Fail("cannot join");
  if (!joined) return Fail("no joined callback");
  peer.SendToAll("tcp from joiner", 15);
  if (!WaitUntil(kWaitSeconds, [&] { return gotTcp.load(); })) return Fail("no TCP frame back");
  // Datagrams may be lost: send until the answer comes.
  const auto sendAgain = [&] { peer.SendUdpToAll("udp from joiner", 15); };
  if (!WaitUntil(kWaitSeconds, [&] { return gotUdp.load(); }, sendAgain)) return Fail("no UDP datagram back");
  peer.CloseAll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Network::Network::SetSessionCallbacks(&OnJoined, &OnLeft, &OnMessage);
  if (argc == 2 && std::strcmp(argv[1], "host") == 0) return RunHost();
  if (argc == 3 && std::strcmp(argv[1], "join") == 0) return RunJoin(uint16_t(std::atoi(argv[2])));
  std::fprintf(stderr, "usage: netpeer host | netpeer join PORT\n");
  return 2;
}
