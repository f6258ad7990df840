#pragma once
// Loopback helpers for the transport's tests: a recorder behind the plain-function callbacks,
// and raw sockets that play a misbehaving or hand-driven peer.
#include "engine/services/Network/Network.h"
#include "platform/Socket.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace nettest {

enum class Kind { kJoined, kLeft, kMessage, kLobbyConnected, kLobbyDisconnected, kLobbyMessage };

struct Event {
  Network::Network* source;
  Kind kind;
  int32_t slot;
  std::string name;  // a join's name
  std::vector<uint8_t> bytes;
  Network::LeftReason why = {};  // a leave's
};

// Installs itself as every callback; also captures logged message boxes.
class Recorder {
 public:
  static Recorder& Get();
  void Install();
  void Clear();

  std::vector<Event> Events();
  std::vector<std::string> Boxes();
  // Waits up to timeoutMs for pred to hold over the events so far.
  bool WaitFor(const std::function<bool(const std::vector<Event>&)>& pred, int timeoutMs = 5000);
  // Waits for an event of the peer and kind (and slot, unless -2) and returns it.
  std::optional<Event> WaitEvent(Network::Network* source, Kind kind, int32_t slot = -2, int timeoutMs = 5000);
  size_t Count(Network::Network* source, Kind kind, int32_t slot = -2);

  // A host that passes every match message on to its other players.
  void SetRelay(bool on);
  // A host that sends every match message back to its sender, from the receive callback.
  std::atomic<bool> echo{false};
  // A client whose receive callback keeps its service thread busy: set, the next message a
  // client takes holds the callback (`holding`) until it is cleared, ten seconds at most.
  std::atomic<bool> hold{false};
  std::atomic<bool> holding{false};

  void Add(Event e);
  void AddBox(const char* line);
  std::atomic<bool> relay{false};

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
  std::vector<std::string> boxes_;
};

Platform::NetAddress Loopback(uint16_t port);
std::vector<uint8_t> Bytes(const std::string& s);
std::vector<uint8_t> TcpFrame(const std::vector<uint8_t>& payload);

// A blocking TCP connection driven by hand.
class RawTcp {
 public:
  // From 127.0.0.1, or from the loopback address given (host order: 0x7F000002 is 127.0.0.2);
  // with `receiveBuffer`, the system holds that little for it.
  explicit RawTcp(uint16_t port, uint32_t sourceIp = 0, int receiveBuffer = 0);
  ~RawTcp();
  bool ok() const { return socket_ != Platform::kNoSocket; }
  bool Send(const std::vector<uint8_t>& bytes);
  // The next whole frame's payload, or nothing when none arrives in time or the peer closed.
  std::optional<std::vector<uint8_t>> ReadFrame(int timeoutMs = 3000);
  // True when the peer closes the connection within the time (data before the close is skipped).
  bool ClosedWithin(int timeoutMs);
  void Close();
  // Ends both directions; a thread blocked sending on it wakes up.
  void Shutdown() { Platform::ShutdownSocket(socket_); }
  uint16_t LocalPort() const { return Platform::LocalPort(socket_); }

 private:
  Platform::SocketHandle socket_;
  std::vector<uint8_t> pending_;
};

// A UDP socket on a port of the system's choice.
class RawUdp {
 public:
  RawUdp();
  ~RawUdp();
  uint16_t Port() const;
  void SendTo(uint16_t port, const std::vector<uint8_t>& datagram);
  std::optional<std::vector<uint8_t>> Receive(int timeoutMs = 3000, uint16_t* fromPort = nullptr);

 private:
  Platform::SocketHandle socket_;
};

std::vector<uint8_t> Datagram(const std::vector<uint8_t>& payload);

}  // namespace nettest
