#pragma once
#include "engine/services/Network/AccountTable.h"
#include "engine/services/Network/Frame.h"
#include "engine/services/Network/LeftReason.h"
#include "engine/services/Network/Locks.h"
#include "engine/services/Network/RelayRoom.h"
#include "platform/Socket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Network {

using JoinedCallback = void (*)(int32_t slot, const char* name);
using LeftCallback = void (*)(int32_t slot, const LeftReason& why);
using MessageCallback = void (*)(int32_t slot, const uint8_t* payload, int32_t length);
using LobbyConnectedCallback = void (*)(int32_t playerId, const char* ownName);
using LobbyDisconnectedCallback = void (*)();
using LobbyMessageCallback = void (*)(const uint8_t* payload, int32_t length);

// Splits "a.b.c.d:port": the port is the number after the first ':' (0 without one), each
// octet is taken modulo 256; false when one of the three dots is missing.
bool ParseAddress(const char* text, Platform::NetAddress* out);

// The one object through which the game talks to other machines: host of a match, client of
// a match and lobby client at once. One service thread per object serves all its sockets and
// runs the callbacks; the send family writes from any thread.
//
// Locks: the class-wide outer and inner locks (Locks.h) guard the slot tables. Joined, left,
// lobby connected/disconnected and the account filter run with both held; the message
// callbacks run with neither, so they may send or drop players. The tables are marked as
// guarded by the inner lock, which reading them needs; what changes them asks for both.
class Network {
 public:
  Network(uint16_t port, float version, const char* name);
  ~Network();
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // Roles.
  // Listens on the port and takes datagrams on the same number. When either cannot be bound,
  // nothing is hosted: false, said in a box ("Error": "Unable to bind TCP Port!" or "Unable
  // to bind UDP Port!"), or, given `failure`, its text is left there for the caller to say.
  bool Host(int32_t limit, uint16_t port, std::string* failure = nullptr);
  // As a player, to a host: true once the host has answered the hello and datagrams pass. A
  // failure is said in a box ("Connect": "Unable to connect!", or the host's refusal), or,
  // given `failure`, its text is left there for a caller that knows more to say.
  bool Connect(const Platform::NetAddress& address, std::string* failure = nullptr);
  bool ConnectToAddress(const char* text, std::string* failure = nullptr);
  bool ConnectToLobby(const char* password, const char* address);
  void Reset(const char* name);
  // Ends the role; a host's also frees its ports.
  void CloseAll();
  void DropPlayer(int32_t slot);
  // Drops the slot's present connection once every send posted before this call has gone
  // out (a refusal's last word reaches the peer before its connection ends).
  void DropAfterSends(int32_t slot);
  void CloseServerConnection();

  static void SetSessionCallbacks(JoinedCallback joined, LeftCallback left, MessageCallback message);
  static void SetLobbyCallbacks(LobbyConnectedCallback connected, LobbyDisconnectedCallback disconnected,
                                AccountFilter filter, LobbyMessageCallback message);

  bool IsHost() const { return hostFlag_.load(); }
  bool IsPlayerConnected(int32_t slot) const;

  // The UDP socket.
  bool CreateUdpSocket();
  bool BindUdp(uint16_t port);
  void CloseUdp();

  // The send family. Payloads are 1 to 2048 bytes over TCP and 1 to 2044 over UDP; others
  // are not sent. A failed destination is dropped. A send made while the calling thread holds
  // one of the game's locks or the transport's own (Kernel::LockRank, from "MatchSession" on)
  // waits until the thread has let go of the last of them; sends go out in the order they
  // were made, whichever thread made them.
  void SendToAll(const void* payload, int32_t n);
  void SendToAllBut(const void* payload, int32_t n, int32_t slot);
  void SendTo(int32_t slot, const void* payload, int32_t n);
  void SendToServer(const void* payload, int32_t n);
  void SendUdpToAll(const void* payload, int32_t n);
  void SendUdpToAllBut(const void* payload, int32_t n, int32_t slot);
  void SendUdpTo(int32_t slot, const void* payload, int32_t n);
  bool CanSend(int32_t slot);
  // A relay of what one player said to another (chat, drawings): it goes onto the link only
  // when the link takes it without delaying this machine's own messages (RelayRoom.h), and
  // waits for that room meanwhile; a link too slow for what waits leaves it out, and the peer
  // is never dropped for it. Relays keep their order among themselves; this machine's own
  // messages may pass them. `kind` (below RelayRoom::kKinds) is the caller's: what was left
  // out is told by kind. One that `keep`s is never left out (it still waits for room).
  void RelayTo(int32_t slot, const void* payload, int32_t n, uint8_t kind = 0, bool keep = false);
  // The kinds of relays left out for the slot's present link since the last call, one bit
  // each.
  uint32_t TakeRelaysLeftOut(int32_t slot);
  // Nothing waits for room on the slot's link, and what it holds goes within the lead.
  bool RelaysCaughtUp(int32_t slot);
  // Relays of these kinds (one bit each) that wait for room on any link go nowhere: what the
  // caller passed on before this call and what it sends after it never meet on a link. In the
  // order of the sends around it.
  void ForgetRelays(uint32_t kinds);
  // How long a player connection's queue may sit without moving before its peer counts as
  // lost (20000 ms until set; a host serving logins keeps its own 10000 ms).
  void SetStallLimitMs(uint32_t ms) { stallLimitMs_.store(ms); }
  uint32_t StallLimitMs() const { return stallLimitMs_.load(); }
  // Payload bytes the send family has written to player connections, once per destination;
  // the transport's own control messages do not count.
  uint64_t PayloadBytesToPlayers() const { return playerBytes_.load(); }

  // State, read under the inner lock.
  int32_t PlayerId() const { return playerId_.load(); }
  std::string Name() const;
  uint8_t UdpState() const { return udpState_.load(); }
  uint16_t UdpPort() const { return udpPort_.load(); }
  int32_t PlayerLimit() const;
  int32_t HighestSlot() const;
  int8_t Status() const { return status_.load(); }
  bool ServerOpen() const { return serverOpen_.load(); }
  bool LoggedIn() const { return loggedIn_.load(); }
  // The port a host listens on (the one the system chose when hosting on port 0).
  uint16_t ListenPort() const { return listenPort_.load(); }
  int32_t SlotPlayerId(int32_t slot) const;
  std::string SlotName(int32_t slot) const;
  float SlotVersion(int32_t slot) const;
  bool SlotHasSocket(int32_t slot) const;
  // A host's accepted connections that have no slot yet.
  size_t WaitingConnections() const;
  // Connections dropped after their sends that are still open for their last words. Peers
  // that never close their end hold no more than kMostEndings of them in all, and no more than
  // kMostEndingsPerAddress from one address: past its share, an address's oldest is closed at
  // once; past the whole bound, the oldest of the address that holds the most. A peer's last
  // word is therefore cut short only by a newcomer of its own address, or by one whose address
  // holds fewer than its own.
  size_t EndingConnections() const;
  static constexpr size_t kMostEndings = 64;
  static constexpr size_t kMostEndingsPerAddress = 8;
  // The service thread's passes, for a caller that judges its peers by what they have said: it
  // notes Passes(), and once ReadSince(noted) holds, everything the player connections had
  // delivered by the note has been read and handed to the callbacks (a later pass found
  // nothing more to read on them).
  uint64_t Passes() const { return passes_.load(); }
  bool ReadSince(uint64_t pass) const { return readAllPass_.load() > pass; }

  // The instance the object manager sends through; cleared when it is destroyed.
  static Network* Instance() { return instance_.load(); }
  // The peer whose callback runs on this thread right now, so that several peers in one
  // process can tell their callbacks apart; null outside callbacks.
  static Network* CallbackSource();

  // The running total in seconds of the frame timer, which paces the keep-alives.
  using ClockFn = double (*)();
  static void SetFrameClock(ClockFn clock);
  // Runs the window's message pump while Connect waits.
  using PumpFn = void (*)();
  static void SetMessagePump(PumpFn pump);
  // How long Connect and ConnectToLobby wait for an answer (30000 and 10000 ms), and how long
  // a host keeps an accepted connection that has not been seated: no hello or login yet, or
  // one that waits for a free slot (5000 ms).
  static void SetHandshakeWaits(int32_t connectMs, int32_t lobbyMs, int32_t helloMs = 5000);
  // A host's table of accepted connections that have not said hello: at most this many in
  // all, and this many from one address.
  static constexpr size_t kArrivalsCap = 64;
  static constexpr size_t kArrivalsPerAddress = 8;

 private:
  // One socket. Senders hold a reference while they write, so a socket closed meanwhile by
  // another thread is never replaced by a new one under their feet.
  //
  // No sender ever waits for a peer: what the socket does not take at once is queued here and
  // the service thread writes it out as room appears. Once anything is queued, every later
  // frame joins the queue, so frames never interleave or change order.
  struct Link {
    explicit Link(Platform::SocketHandle s) : socket(s), id(NextLinkId()) {}
    ~Link() { Platform::CloseSocket(socket); }
    Platform::SocketHandle socket;
    const uint64_t id;  // never reused, unlike socket handles and addresses
    // Guards the fields below. The last lock of all: nothing else is taken while it is held,
    // and it is never held across a wait.
    std::mutex sendMutex;
    std::vector<uint8_t> queued;
    size_t queuedHead = 0;        // bytes of `queued` already written
    uint32_t lastProgressMs = 0;  // when the queue last moved
    LinkPace pace;
    RelayRoom relays;
    // A send to it failed: the peer is gone, and nothing more is sent to it.
    std::atomic<bool> sendFailed{false};
    // Dropped after its sends: it has left its slot and is one of the endings, which close it.
    std::atomic<bool> ending{false};
    std::atomic<int> sendError{0};  // the failed send's error
  };
  using LinkPtr = std::shared_ptr<Link>;
  static uint64_t NextLinkId();

  struct Slot {
    LinkPtr link;
    Platform::NetAddress tcpAddress;
    Platform::NetAddress udpAddress;
    int32_t playerId = -1;
    bool connected = false;
    char name[19] = {};
    float version = 0;
    std::unique_ptr<FrameReader> reader;
  };

  // A host's accepted connection before its hello: no player, no slot. A flood of silent
  // connections therefore never fills the slots; it only pushes its own oldest out of here.
  struct Arrival {
    LinkPtr link;
    Platform::NetAddress address;
    uint32_t acceptedMs = 0;  // the hello's deadline runs from here
    std::unique_ptr<FrameReader> reader;
    // The hello or login it said while every slot was taken; it is seated with it when one
    // frees. Empty: it has said nothing yet.
    std::vector<uint8_t> hello;
  };

  // A connection dropped once its sends had been posted (DropAfterSends): its player has left,
  // and the service thread sends what is still queued for it, reads and throws away whatever
  // the peer says meanwhile (a socket closed with bytes coming in answers them with a reset,
  // and the reset throws away what the system had not yet delivered: the peer's last word),
  // ends the sending once everything has gone, and closes the socket when the peer closes its
  // end, a send or read fails, or the send limit has passed.
  struct Ending {
    LinkPtr link;
    uint32_t ip = 0;  // the peer's: an address's endings are bounded together
    uint32_t sinceMs = 0;
    bool sendingEnded = false;
    bool done = false;  // the peer closed, or a send or read failed
  };

  struct Destination {
    int32_t slot;
    LinkPtr link;
    Platform::NetAddress udpAddress;
  };

  // Where a send goes.
  enum class Route : uint8_t { kAll, kAllBut, kTo, kServer, kUdpAll, kUdpAllBut, kUdpTo, kDrop, kRelayTo, kForgetRelays };
  struct Outgoing;
  static std::deque<Outgoing*>& Outbox();
  // The send family's road: at once, or through the class-wide outbox when the calling thread
  // holds a lock after the transport's.
  void Post(Route route, int32_t slot, const void* payload, int32_t n, uint8_t kind = 0, bool keep = false);
  void Deliver(Route route, int32_t slot, const uint8_t* payload, int32_t n, uint8_t kind = 0, bool keep = false);
  // Sends what the outbox holds, in order (the thread holds no lock after the transport's).
  static void DrainOutbox(void*);
  // Takes this peer's sends out of the outbox (it is going).
  void ForgetOutgoing();
  void DeliverTcp(bool all, int32_t except, int32_t only, const uint8_t* payload, int32_t n);
  void DeliverRelay(int32_t slot, const uint8_t* payload, int32_t n, uint8_t kind, bool keep);
  void DeliverToServer(const uint8_t* payload, int32_t n);
  void CountToPlayers(const uint8_t* payload, int32_t n);

  // kQueued: the socket took part or none of it and the rest waits in the link's queue.
  // kOverflow: the queue would pass its bound, so the peer is not reading: nothing was queued.
  // kHeld: a relay that waits for room; kLeftOut: one the link has no room for.
  enum class SendOutcome { kSent, kQueued, kError, kOverflow, kHeld, kLeftOut };

  // A listening socket on the port, or on one of the system's choice for 0; null when none.
  static LinkPtr Listen(uint16_t port);
  // BindUdp, and with waitForRelease a while of retries on a port just let go of.
  bool BindUdpTo(uint16_t port, bool waitForRelease);

  void StartServiceThread() VQ_REQUIRES(OuterLock(), InnerLock());
  void ServiceLoop();
  void ServeLobby(const LinkPtr& link, bool failed, uint8_t* scratch) VQ_REQUIRES(OuterLock(), InnerLock());
  void ServeUdp(const LinkPtr& link, bool failed, uint8_t* datagram) VQ_REQUIRES(OuterLock(), InnerLock());
  void ServeSlot(int32_t slot, const LinkPtr& link, bool failed, uint8_t* scratch)
      VQ_REQUIRES(OuterLock(), InnerLock());
  // Service thread: an ending's pass, with what the wait found for it.
  void ServeEnding(uint64_t id, bool readable, bool writable, bool failed, uint8_t* scratch)
      VQ_REQUIRES(OuterLock(), InnerLock());
  // Closes the endings that are done or past the send limit, or all of them.
  void CloseEndings(bool all) VQ_REQUIRES(OuterLock(), InnerLock());
  void CloseEnding(size_t i) VQ_REQUIRES(OuterLock(), InnerLock());
  // The dropped link joins the endings, which stay within their bounds.
  void AddEnding(const LinkPtr& link, uint32_t ip) VQ_REQUIRES(OuterLock(), InnerLock());
  size_t EndingsFrom(uint32_t ip) const VQ_REQUIRES(InnerLock());
  // Arrivals.cpp: the table of arrivals and their seating.
  void AcceptArrivals() VQ_REQUIRES(OuterLock(), InnerLock());
  void MakeRoomFor(uint32_t ip) VQ_REQUIRES(OuterLock(), InnerLock());
  void ServeArrival(const LinkPtr& link, bool failed) VQ_REQUIRES(OuterLock(), InnerLock());
  void CloseArrival(const LinkPtr& link, const char* why) VQ_REQUIRES(OuterLock(), InnerLock());
  Arrival* FindArrival(const LinkPtr& link) VQ_REQUIRES(InnerLock());
  void SeatWaiting(uint8_t* scratch) VQ_REQUIRES(OuterLock(), InnerLock());
  bool AnyWaitingForSeat() const VQ_REQUIRES(InnerLock());
  // The slot a seated arrival takes; -1 when every slot up to the player limit is taken.
  int32_t FreeSlot() const VQ_REQUIRES(InnerLock());
  void HandleSlotFrames(int32_t slot, const LinkPtr& link, uint8_t* scratch) VQ_REQUIRES(OuterLock(), InnerLock());
  void HandlePlayerFrame(int32_t slot, const LinkPtr& link, uint8_t* payload, int32_t length)
      VQ_REQUIRES(OuterLock(), InnerLock());
  void HandleHello(int32_t slot, const LinkPtr& link, const uint8_t* payload) VQ_REQUIRES(OuterLock(), InnerLock());
  void HandleLogin(int32_t slot, const LinkPtr& link, const uint8_t* payload, int32_t length)
      VQ_REQUIRES(OuterLock(), InnerLock());
  void LoseServer() VQ_REQUIRES(OuterLock(), InnerLock());
  bool SlotStillIs(int32_t slot, const LinkPtr& link) const VQ_REQUIRES(InnerLock());
  void CloseSlot(int32_t slot) VQ_REQUIRES(OuterLock(), InnerLock());
  static void Release(LinkPtr& link);
  void KeepAlive() VQ_REQUIRES(OuterLock(), InnerLock());
  static double FrameSeconds();

  std::vector<Destination> Destinations(bool all, int32_t except, int32_t only, bool udp, LinkPtr* udpLink);
  SendOutcome SendOrQueue(Link& link, const uint8_t* data, size_t n, int* error, bool mayQueue = true);
  // The same with the link's send lock held; *wake when the service thread must start
  // watching the link for room.
  static SendOutcome SendOrQueueLocked(Link& link, const uint8_t* data, size_t n, int* error, bool mayQueue,
                                       bool* wake);
  SendOutcome RelayOrHold(Link& link, const uint8_t* data, size_t n, uint8_t kind, bool keep, int* error);
  // What the link holds that its peer has not taken: in the system and queued here. With the
  // link's send lock held.
  static size_t AheadLocked(Link& link);
  // Service thread: a look at the link's pace, and the relays that fit now go onto it; false
  // on a socket error.
  static bool ServeRelays(Link& link, int* error);
  static bool RelaysWaiting(Link& link);
  // Service thread, both locks held: every player link's pace looked at and its relays served.
  void ServeLinks() VQ_REQUIRES(OuterLock(), InnerLock());
  // The slot's present link (null without one).
  LinkPtr SlotLink(int32_t slot) const;
  // Service thread: writes what the socket takes of the queue; false on a socket error.
  static bool FlushQueue(Link& link, int* error);
  static bool HasQueued(Link& link);
  // How long a non-empty queue has not moved (0 when it is empty).
  static uint32_t QueueStalledMs(Link& link, uint32_t now);
  // Service thread, both locks held: closes connections past the hello's deadline and those
  // whose queue has not moved within the send limit.
  void DropLateAndStalled() VQ_REQUIRES(OuterLock(), InnerLock());
  void DropIfStill(int32_t slot, const LinkPtr& link, const LeftReason& why = {});
  // DropPlayer and CloseAll, with the reason the left callback is given.
  void DropFor(int32_t slot, const LeftReason& why);
  void CloseAllFor(const LeftReason& why);
  // Waits a moment, where the thread may, until the sockets of a hosting that ended are closed:
  // their ports are free when CloseAll returns.
  void AwaitPortsLetGo();
  // A player connection a send to which failed: what the peer sent before it went may still wait
  // to be read (its last messages, a host's word of why it dropped this machine). The service
  // thread reads that first and drops the connection once nothing is left.
  void DropOnceRead(Link& link, int error);
  static LeftReason FullQueue();
  void Answer(int32_t slot, const LinkPtr& link, const uint8_t* payload, int32_t n);
  void SendUdp(const void* payload, int32_t n, bool all, int32_t except, int32_t only, int lines);
  uint32_t SendLimitMs() const;

  // Runs a message callback with both locks released, as the service thread holds them once.
  template <class F>
  void Unlocked(F f);

  std::thread thread_;
  std::atomic<bool> alive_{true};
  bool threadStarted_ VQ_GUARDED_BY(InnerLock()) = false;
  Platform::WakeSignal wake_;
  double lastKeepAlive_ VQ_GUARDED_BY(InnerLock()) = 0;  // service thread only

  const float version_;
  char name_[20] VQ_GUARDED_BY(InnerLock()) = {};
  std::atomic<int32_t> playerId_{-1};
  std::atomic<uint8_t> udpState_{0};
  std::atomic<uint16_t> udpPort_{0};
  int32_t playerLimit_ VQ_GUARDED_BY(InnerLock()) = 64;
  int32_t highestSlot_ VQ_GUARDED_BY(InnerLock()) = -1;
  std::atomic<uint16_t> listenPort_{0};
  LinkPtr udp_ VQ_GUARDED_BY(InnerLock());
  std::vector<Slot> slots_ VQ_GUARDED_BY(InnerLock());  // empty = no host or client role
  std::vector<Arrival> arrivals_ VQ_GUARDED_BY(InnerLock());  // a host's, oldest first
  std::vector<Ending> ending_ VQ_GUARDED_BY(InnerLock());  // oldest first
  std::vector<std::weak_ptr<Link>> portsLetGo_ VQ_GUARDED_BY(InnerLock());  // a hosting's sockets, closed by CloseAll
  LinkPtr server_ VQ_GUARDED_BY(InnerLock());
  std::unique_ptr<FrameReader> serverReader_ VQ_GUARDED_BY(InnerLock());
  std::atomic<bool> serverOpen_{false};
  std::atomic<bool> loggedIn_{false};
  std::atomic<int8_t> status_{0};
  std::atomic<bool> hostFlag_{true};
  std::atomic<uint64_t> playerBytes_{0};
  std::atomic<uint64_t> passes_{0};       // started so far
  std::atomic<uint64_t> readAllPass_{0};  // the last that found no player connection readable
  std::atomic<uint32_t> stallLimitMs_{20000};

  static std::atomic<Network*> instance_;
};

}  // namespace Network
