// A host's arrivals: accepted connections that have not said hello. They wait here, not in
// a player slot, so that connections that never speak cannot keep players out. The table is
// small, with a share per address; a newcomer that finds its address's share or the whole
// table full pushes out the oldest silent arrival (of that address, or of all). A connection
// takes a slot at its hello or login; one that finds every slot taken waits here, with its
// hello, until a slot frees or its time is up. All of it runs on the service thread with both
// locks held.
#include "engine/services/Network/Internal.h"
#include "engine/services/Network/Locks.h"
#include "engine/services/Network/Network.h"
#include "engine/services/Network/Wire.h"
#include "platform/Clock.h"

#include <cstring>

namespace Network {

using detail::Diag;

namespace {

void SayClosed(const Platform::NetAddress& a, const char* why) {
  Diag("Connection from %i.%i.%i.%i closed: %s\n", int(a.ip >> 24), int((a.ip >> 16) & 0xFF), int((a.ip >> 8) & 0xFF),
       int(a.ip & 0xFF), why);
}

}  // namespace

int32_t Network::FreeSlot() const {
  for (int32_t i = highestSlot_; i >= 1; --i) {
    if (size_t(i) < slots_.size() && !slots_[size_t(i)].link) return i;
  }
  const int32_t next = highestSlot_ + 1;
  return next <= playerLimit_ && size_t(next) < slots_.size() ? next : -1;
}

size_t Network::WaitingConnections() const {
  Kernel::MutexLock lock(InnerLock());
  return arrivals_.size();
}

size_t Network::EndingConnections() const {
  Kernel::MutexLock lock(InnerLock());
  return ending_.size();
}

Network::Arrival* Network::FindArrival(const LinkPtr& link) {
  for (Arrival& a : arrivals_)
    if (a.link == link) return &a;
  return nullptr;
}

bool Network::AnyWaitingForSeat() const {
  for (const Arrival& a : arrivals_)
    if (!a.hello.empty()) return true;
  return false;
}

void Network::CloseArrival(const LinkPtr& link, const char* why) {
  for (auto it = arrivals_.begin(); it != arrivals_.end(); ++it) {
    if (it->link != link) continue;
    if (why != nullptr) SayClosed(it->address, why);
    Release(it->link);
    arrivals_.erase(it);
    return;
  }
}

// Accepts while a slot is free; a full host leaves new connections pending. Many are taken in
// one pass, so the system's short queue of pending connects stays empty and an honest
// client's connect is not turned away because a flood's fill it.
void Network::AcceptArrivals() {
  // An arrival whose hello came is seated later in the pass (MakeRoomFor may read one); until
  // then no more are taken.
  for (size_t taken = 0; taken < kArrivalsCap && FreeSlot() >= 0 && !AnyWaitingForSeat(); ++taken) {
    Platform::NetAddress peer;
    const Platform::SocketHandle s = Platform::Accept(slots_[0].link->socket, &peer);
    if (s == Platform::kNoSocket) return;
    Platform::SetNonBlocking(s);
    Platform::SetNoDelay(s);
    Diag("Connection accepted on %i.%i.%i.%i\n", int(peer.ip >> 24), int((peer.ip >> 16) & 0xFF),
         int((peer.ip >> 8) & 0xFF), int(peer.ip & 0xFF));
    MakeRoomFor(peer.ip);
    Arrival a;
    a.link = std::make_shared<Link>(s);
    a.address = peer;
    a.acceptedMs = Platform::Milliseconds();
    a.reader = std::make_unique<FrameReader>();
    arrivals_.push_back(std::move(a));
  }
}

// Before an arrival is pushed out, what it has sent is read: one whose hello is already here
// has spoken, and stays.
void Network::MakeRoomFor(uint32_t ip) {
  for (;;) {
    size_t sameAddress = 0;
    for (const Arrival& a : arrivals_) sameAddress += a.address.ip == ip;
    const bool shareFull = sameAddress >= kArrivalsPerAddress;
    if (!shareFull && arrivals_.size() < kArrivalsCap) return;
    // The oldest silent one of the group, else the oldest of the group.
    const Arrival* victim = nullptr;
    for (const Arrival& a : arrivals_) {
      if (shareFull && a.address.ip != ip) continue;
      if (victim == nullptr) victim = &a;
      if (a.hello.empty()) {
        victim = &a;
        break;
      }
    }
    const LinkPtr link = victim->link;
    if (victim->hello.empty()) {
      ServeArrival(link, false);
      const Arrival* again = FindArrival(link);
      if (again == nullptr || !again->hello.empty()) continue;
      CloseArrival(link, shareFull ? "no hello yet, and its address has more connections waiting"
                                   : "no hello yet, and more connections are waiting");
    } else if (FreeSlot() >= 0) {
      return;  // it is seated in this pass, which makes the room
    } else {
      CloseArrival(link, "it waited for a free slot, and more connections are waiting");
    }
  }
}

// Reads what arrived. The hello or login is kept for seating; until it comes, nothing is
// passed on (the connection is no player), and after it the rest waits in the reader.
void Network::ServeArrival(const LinkPtr& link, bool failed) {
  Arrival* a = FindArrival(link);
  if (a == nullptr) return;
  if (failed) {
    CloseArrival(link, nullptr);
    return;
  }
  if (a->reader->SpaceLeft() > 0) {
    const long got = Platform::Receive(link->socket, a->reader->Space(), a->reader->SpaceLeft());
    if (got == 0 || (got < 0 && !Platform::IsWouldBlock(Platform::LastSocketError()))) {
      CloseArrival(link, nullptr);
      return;
    }
    if (got > 0) a->reader->Commit(size_t(got));
  }
  while (a->hello.empty()) {
    const uint8_t* payload;
    int32_t length;
    const FrameReader::Result r = a->reader->Next(&payload, &length);
    if (r == FrameReader::Result::kNeedMore) return;
    if (r == FrameReader::Result::kBadLength) {
      CloseArrival(link, nullptr);
      return;
    }
    if (payload[0] != Wire::kControl || length < 2 || payload[1] != Wire::kHelloOrLogin) continue;
    if (length == Wire::kHelloSize) {
      Wire::Hello hello;
      Wire::ReadHello(payload, length, &hello);
      // Versions must match exactly, bit for bit; a refusal needs no slot.
      if (Wire::FloatBits(hello.version) != Wire::FloatBits(version_)) {
        uint8_t answer[Wire::kHelloSize];
        std::memcpy(answer, payload, sizeof answer);
        answer[Wire::kOffStatus] = uint8_t(Wire::kVersionRefused);
        Answer(-1, link, answer, Wire::kHelloSize);
        CloseArrival(link, nullptr);
        return;
      }
    } else {
      // A match host serves no logins, and a cut login is no login.
      Wire::Login login;
      if (!HasAccountTable() || !Wire::ReadLogin(payload, length, &login)) {
        CloseArrival(link, nullptr);
        return;
      }
    }
    a->hello.assign(payload, payload + length);
  }
}

// Arrivals that have said hello take the free slots, oldest first.
void Network::SeatWaiting(uint8_t* scratch) {
  for (;;) {
    if (!hostFlag_ || slots_.empty()) return;
    auto it = arrivals_.begin();
    while (it != arrivals_.end() && it->hello.empty()) ++it;
    if (it == arrivals_.end()) return;
    const int32_t free = FreeSlot();
    if (free < 0) return;

    const LinkPtr link = it->link;
    const std::vector<uint8_t> hello = std::move(it->hello);
    Slot& slot = slots_[size_t(free)];
    slot.link = link;
    slot.tcpAddress = it->address;
    slot.udpAddress = it->address;
    slot.connected = false;
    slot.reader = std::move(it->reader);
    arrivals_.erase(it);
    if (free == highestSlot_ + 1) highestSlot_ = free;

    std::memcpy(scratch, hello.data(), hello.size());
    if (hello.size() == size_t(Wire::kHelloSize)) {
      HandleHello(free, link, scratch);
    } else {
      HandleLogin(free, link, scratch, int32_t(hello.size()));
    }
    // What it sent after the hello: frames that came with it are never announced again.
    HandleSlotFrames(free, link, scratch);
  }
}

}  // namespace Network
