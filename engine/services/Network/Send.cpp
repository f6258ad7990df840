#include "engine/services/Network/Internal.h"
#include "engine/services/Network/Locks.h"
#include "engine/services/Network/Network.h"
#include "platform/Clock.h"

#include <algorithm>

namespace Network {

using detail::Diag;

namespace {

constexpr uint32_t kSendLimitMs = 20000;
constexpr uint32_t kServerRoleSendLimitMs = 10000;
// The service thread answers hellos and logins with every lock held: a peer that has not
// read its earlier answers gets no time to speak of, or it could stall every connection.
constexpr uint32_t kAnswerLimitMs = 0;
// How long one wait for room lasts before the time limit is looked at again.
constexpr uint32_t kWritableWaitMs = 100;

enum class UdpLines { kAll, kAllBut, kTo };

}  // namespace

uint32_t Network::SendLimitMs() const {
  return hostFlag_.load() && HasAccountTable() ? kServerRoleSendLimitMs : kSendLimitMs;
}

std::vector<Network::Destination> Network::Destinations(bool all, int32_t except, int32_t only, bool udp,
                                                        LinkPtr* udpLink) {
  // A snapshot under the inner lock: the sockets stay open through their references even if
  // another thread closes every slot while the frames go out.
  Kernel::MutexLock lock(InnerLock());
  std::vector<Destination> out;
  if (udpLink) *udpLink = udp_;
  const bool host = hostFlag_.load();
  auto usable = [&](size_t i) {
    const Slot& s = slots_[i];
    // A host's slot 0 is its listening socket; a datagram cannot go to an unknown port.
    return s.link && !(host && i == 0) && !(udp && s.udpAddress.port == 0);
  };
  if (all) {
    for (size_t i = 0; i < slots_.size() && int32_t(i) <= highestSlot_; ++i) {
      if (int32_t(i) == except || !usable(i) || !slots_[i].connected) continue;
      out.push_back({int32_t(i), slots_[i].link, slots_[i].udpAddress});
    }
  } else if (only >= 0 && size_t(only) < slots_.size() && usable(size_t(only))) {
    out.push_back({only, slots_[size_t(only)].link, slots_[size_t(only)].udpAddress});
  }
  return out;
}

Network::SendOutcome Network::SendWhole(Link& link, const uint8_t* data, size_t n, uint32_t limitMs, int* error) {
  // With no time to spend, a socket another sender is busy with counts as full.
  std::unique_lock<std::mutex> guard(link.sendMutex, std::defer_lock);
  if (limitMs == 0) {
    if (!guard.try_lock()) return SendOutcome::kTimeout;
  } else {
    guard.lock();
  }
  const uint32_t start = Platform::Milliseconds();
  size_t sent = 0;
  while (sent < n) {
    const long r = Platform::Send(link.socket, data + sent, n - sent);
    if (r > 0) {
      sent += size_t(r);
      continue;
    }
    const int e = Platform::LastSocketError();
    if (r < 0 && Platform::IsWouldBlock(e)) {
      const uint32_t elapsed = Platform::Milliseconds() - start;
      if (elapsed > limitMs) return SendOutcome::kTimeout;
      // Wait for room rather than spin on a full socket.
      const uint32_t wait = std::min(kWritableWaitMs, limitMs - elapsed + 1);
      if (Platform::WaitWritable(link.socket, int(wait)) < 0) {
        *error = Platform::LastSocketError();
        return SendOutcome::kError;
      }
      continue;
    }
    *error = e;
    return SendOutcome::kError;
  }
  return SendOutcome::kSent;
}

void Network::DropIfStill(int32_t slot, const LinkPtr& link) {
  BothLocks locks;
  if (SlotStillIs(slot, link)) DropPlayer(slot);
}

void Network::SendToAll(const void* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  const uint32_t limit = SendLimitMs();
  for (const Destination& d : Destinations(true, -1, -1, false, nullptr)) {
    int error = 0;
    const SendOutcome r = SendWhole(*d.link, frame.TcpBytes(), frame.Length(), limit, &error);
    if (r == SendOutcome::kError) Diag("Error in network, ln 1741: %i", error);
    if (r == SendOutcome::kTimeout) Diag("Player %i timeout line %i\n", d.slot, 1679);
    if (r != SendOutcome::kSent) DropIfStill(d.slot, d.link);
  }
}

void Network::SendToAllBut(const void* payload, int32_t n, int32_t slot) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  const uint32_t limit = SendLimitMs();
  for (const Destination& d : Destinations(true, slot, -1, false, nullptr)) {
    int error = 0;
    const SendOutcome r = SendWhole(*d.link, frame.TcpBytes(), frame.Length(), limit, &error);
    if (r == SendOutcome::kError) Diag("Error in network, ln 1741: %i", error);
    if (r == SendOutcome::kTimeout) Diag("Player kicked by timeout\n");
    if (r != SendOutcome::kSent) DropIfStill(d.slot, d.link);
  }
}

void Network::SendTo(int32_t slot, const void* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  const uint32_t limit = SendLimitMs();
  for (const Destination& d : Destinations(false, -1, slot, false, nullptr)) {
    int error = 0;
    const SendOutcome r = SendWhole(*d.link, frame.TcpBytes(), frame.Length(), limit, &error);
    if (r == SendOutcome::kError) Diag("Error in network, ln %i: %i", 1854, error);
    if (r == SendOutcome::kTimeout) Diag("Player timeout %i line %i\n", d.slot, 1862);
    if (r != SendOutcome::kSent) DropIfStill(d.slot, d.link);
  }
}

void Network::Answer(int32_t slot, const LinkPtr& link, const uint8_t* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  int error = 0;
  const SendOutcome r = SendWhole(*link, frame.TcpBytes(), frame.Length(), kAnswerLimitMs, &error);
  if (r == SendOutcome::kError) Diag("Error in network, ln %i: %i", 1854, error);
  if (r == SendOutcome::kTimeout) Diag("Player timeout %i line %i\n", slot, 1862);
  if (r != SendOutcome::kSent) DropIfStill(slot, link);
}

void Network::SendToServer(const void* payload, int32_t n) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, true)) return;
  LinkPtr link;
  {
    Kernel::MutexLock lock(InnerLock());
    link = server_;
  }
  if (!link) return;
  int error = 0;
  const SendOutcome r = SendWhole(*link, frame.TcpBytes(), frame.Length(), kSendLimitMs, &error);
  if (r == SendOutcome::kSent) return;
  if (r == SendOutcome::kError) Diag("Error in network, ln 1741: %i", error);
  if (r == SendOutcome::kTimeout) Diag("Player dropped line 1893\n");
  BothLocks locks;
  if (server_ == link) CloseServerConnection();
}

void Network::SendUdp(const void* payload, int32_t n, bool all, int32_t except, int32_t only, int lines) {
  Frame frame;
  if (!BuildFrame(&frame, payload, n, false)) return;
  LinkPtr udp;
  const std::vector<Destination> destinations = Destinations(all, except, only, true, &udp);
  // Without a UDP socket the datagrams are lost; the players are not.
  if (!udp) return;
  for (const Destination& d : destinations) {
    const long r = Platform::SendTo(udp->socket, frame.UdpBytes(), frame.Length(), d.udpAddress);
    if (r >= 0) continue;
    const int error = Platform::LastSocketError();
    switch (UdpLines(lines)) {
      case UdpLines::kAll: Diag("Error in network, ln 1594: %i", int(r)); break;
      case UdpLines::kAllBut: Diag("Error in network, ln %i: %i", 1820, error); break;
      case UdpLines::kTo: Diag("Error in network, ln 1717: %i", error); break;
    }
    DropIfStill(d.slot, d.link);
  }
}

void Network::SendUdpToAll(const void* payload, int32_t n) {
  SendUdp(payload, n, true, -1, -1, int(UdpLines::kAll));
}

void Network::SendUdpToAllBut(const void* payload, int32_t n, int32_t slot) {
  SendUdp(payload, n, true, slot, -1, int(UdpLines::kAllBut));
}

void Network::SendUdpTo(int32_t slot, const void* payload, int32_t n) {
  SendUdp(payload, n, false, -1, slot, int(UdpLines::kTo));
}

bool Network::CanSend(int32_t slot) {
  LinkPtr link;
  {
    Kernel::MutexLock lock(InnerLock());
    if (slot < 0 || size_t(slot) >= slots_.size() || !slots_[size_t(slot)].link) return false;
    link = slots_[size_t(slot)].link;
  }
  const int w = Platform::WaitWritable(link->socket, 0);
  if (w < 0) {
    DropIfStill(slot, link);
    return false;
  }
  return w == 1;
}

}  // namespace Network
