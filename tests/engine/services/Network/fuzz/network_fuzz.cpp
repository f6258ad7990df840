// Input: byte 0 picks how the rest is cut into reads; the rest is a byte stream.
// Every input goes through the frame reader and the record readers, then to a live host on
// loopback: as a TCP stream from a fresh connection, and cut into datagrams from a joined
// player's UDP socket. A marker message after each shows the host still serves its players.
#include "engine/services/Network/Frame.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"
#include "platform/Clock.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr float kVersion = 0.56f;
const uint8_t kMarker[] = {'m', 'a', 'r', 'k'};
std::atomic<uint32_t> markers{0};

void OnMessage(int32_t, const uint8_t* p, int32_t n) {
  if (n == 4 && std::memcmp(p, kMarker, 4) == 0) markers.fetch_add(1);
}

struct Setup {
  Network::Network* host = nullptr;
  uint16_t tcpPort = 0;
  uint16_t udpPort = 0;
  Platform::SocketHandle playerTcp = Platform::kNoSocket;
  Platform::SocketHandle playerUdp = Platform::kNoSocket;
};

std::vector<uint8_t> Frame(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out{uint8_t((n + 2) & 0xFF), uint8_t((n + 2) >> 8)};
  out.insert(out.end(), p, p + n);
  return out;
}

void SendAll(Platform::SocketHandle s, const std::vector<uint8_t>& b) {
  size_t sent = 0;
  while (sent < b.size()) {
    const long r = Platform::Send(s, b.data() + sent, b.size() - sent);
    if (r <= 0) return;
    sent += size_t(r);
  }
}

// The limit only ends a wait that failed: a long fuzz run at low priority beside other work
// once went three seconds without the host's thread being given the processor.
bool WaitMarkers(uint32_t target) {
  const uint32_t start = Platform::Milliseconds();
  while (markers.load() < target) {
    if (Platform::Milliseconds() - start > 30000) return false;
    Platform::SleepMilliseconds(1);
  }
  return true;
}

Setup& TheSetup() {
  static Setup* setup = [] {
    auto* s = new Setup();
    Network::Network::SetSessionCallbacks(nullptr, nullptr, &OnMessage);
    s->host = new Network::Network(1, kVersion, "Host");
    if (!s->host->Host(64, 0)) std::abort();
    s->tcpPort = s->host->ListenPort();
    s->udpPort = s->host->UdpPort();
    // One joined player with a known UDP port.
    s->playerTcp = Platform::CreateTcpSocket();
    if (!Platform::Connect(s->playerTcp, Platform::MakeAddress(127, 0, 0, 1, s->tcpPort))) std::abort();
    uint8_t hello[Network::Wire::kHelloSize];
    Network::Wire::WriteHello(hello, kVersion, -1, "Player");
    SendAll(s->playerTcp, Frame(hello, sizeof hello));
    s->playerUdp = Platform::CreateUdpSocket();
    Platform::BindAny(s->playerUdp, 0);
    const uint8_t ping[] = {'q', 'K', 'o', 'r', 0xFF, 0x00};
    Platform::PollEntry e;
    e.socket = s->playerUdp;
    for (int i = 0; i < 50; ++i) {
      Platform::SendTo(s->playerUdp, ping, sizeof ping, Platform::MakeAddress(127, 0, 0, 1, s->udpPort));
      if (Platform::Poll(&e, 1, 100) > 0) break;
    }
    uint8_t echo[16];
    if (Platform::ReceiveFrom(s->playerUdp, echo, sizeof echo, nullptr, nullptr) != 6) std::abort();
    return s;
  }();
  return *setup;
}

void FuzzReader(const uint8_t* data, size_t size, uint8_t cut) {
  Network::FrameReader reader;
  size_t at = 0;
  const size_t step = size_t(cut % 37) + 1;
  while (at < size) {
    const size_t n = std::min({step, size - at, reader.SpaceLeft()});
    std::memcpy(reader.Space(), data + at, n);
    reader.Commit(n);
    at += n;
    const uint8_t* p;
    int32_t len;
    Network::FrameReader::Result r;
    while ((r = reader.Next(&p, &len)) == Network::FrameReader::Result::kFrame) {
      if (len < 1 || len > Network::kMaxPayload) std::abort();
      Network::Wire::Hello hello;
      Network::Wire::ReadHello(p, len, &hello);
      Network::Wire::Login login;
      Network::Wire::ReadLogin(p, len, &login);
      if (std::strlen(hello.name) > 18 || std::strlen(login.name) > 18) std::abort();
    }
    if (r == Network::FrameReader::Result::kBadLength) return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t cut = data[0];
  ++data;
  --size;
  FuzzReader(data, size, cut);

  Setup& s = TheSetup();
  // The stream from a connection of its own.
  const Platform::SocketHandle raw = Platform::CreateTcpSocket();
  if (Platform::Connect(raw, Platform::MakeAddress(127, 0, 0, 1, s.tcpPort))) {
    SendAll(raw, std::vector<uint8_t>(data, data + size));
  }
  Platform::CloseSocket(raw);

  // The same bytes as datagrams from the joined player.
  const size_t step = size_t(cut % 61) + 1;
  for (size_t at = 0; at < size; at += step) {
    std::vector<uint8_t> d;
    if (cut & 0x80) d = {'q', 'K', 'o', 'r'};
    d.insert(d.end(), data + at, data + std::min(size, at + step));
    Platform::SendTo(s.playerUdp, d.data(), d.size(), Platform::MakeAddress(127, 0, 0, 1, s.udpPort));
  }

  // The joined player is still served.
  const uint32_t before = markers.load();
  SendAll(s.playerTcp, Frame(kMarker, 4));
  if (!WaitMarkers(before + 1)) std::abort();
  return 0;
}
