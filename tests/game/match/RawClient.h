#pragma once
// A player on a bare socket: it says hello and, as the game's client does, its fingerprint
// (this build's rules and game data), sends the host whatever frames it is given and reads the
// host's frames (a 16-bit length that counts itself, then the payload), keeping every match
// message in the order it came. One made kHelloAlone says its fingerprint itself, or none (a
// host seats such a peer only once it has waited for it).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "engine/services/Network/Wire.h"
#include "game/match/MessageTableInternal.h"
#include "game/match/Protocol.h"

class RawClient {
 public:
  enum Hello { kHelloAndFingerprint, kHelloAlone };
  // With `receiveBuffer`, the system holds that little for it: a link that falls behind soon.
  RawClient(uint16_t port, const char* name, int receiveBuffer = 0, Hello says = kHelloAndFingerprint)
      : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receiveBuffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(port);
    timeval wait{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    uint8_t hello[2 + Network::Wire::kHelloSize];
    hello[0] = uint8_t(sizeof hello);
    hello[1] = 0;
    Network::Wire::WriteHello(hello + 2, 0.56f, -1, name);
    ok_ = ::send(fd_, hello, sizeof hello, MSG_NOSIGNAL) == ssize_t(sizeof hello);
    if (ok_ && says == kHelloAndFingerprint) {
      Match::FingerprintMessage own;
      own.checksum = Match::Internal::Fingerprint();
      ok_ = Send(Match::BuildFingerprint(own));
    }
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;
  bool ok() const { return ok_; }

  // One match message to the host (safe beside a reading thread).
  bool Send(const Match::Bytes& payload) {
    std::vector<uint8_t> frame(payload.size() + 2);
    frame[0] = uint8_t(frame.size());
    frame[1] = uint8_t(frame.size() >> 8);
    std::copy(payload.begin(), payload.end(), frame.begin() + 2);
    return ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) == ssize_t(frame.size());
  }

  // Reads what has arrived; every payload so far, in order.
  const std::vector<Match::Bytes>& All() {
    uint8_t chunk[65536];
    for (int flags = 0;; flags = MSG_DONTWAIT) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, flags);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed_ = true;
      if (n <= 0) break;
      bytes_.insert(bytes_.end(), chunk, chunk + n);
    }
    size_t at = 0;
    while (bytes_.size() - at >= 2) {
      const size_t length = size_t(bytes_[at]) | size_t(bytes_[at + 1]) << 8;
      if (length < 2 || bytes_.size() - at < length) break;
      if (length > 2) kept_.emplace_back(bytes_.begin() + long(at) + 2, bytes_.begin() + long(at + length));
      at += length;
    }
    bytes_.erase(bytes_.begin(), bytes_.begin() + long(at));
    return kept_;
  }

  // Reads what has arrived; true once the host has closed the connection.
  bool Closed() {
    All();
    return closed_;
  }

  // Reads what has arrived; the payloads of one type so far.
  std::vector<Match::Bytes> Of(uint8_t type) {
    std::vector<Match::Bytes> of;
    for (const Match::Bytes& b : All())
      if (b[0] == type) of.push_back(b);
    return of;
  }

 private:
  int fd_;
  bool ok_ = false;
  bool closed_ = false;
  std::vector<uint8_t> bytes_;
  std::vector<Match::Bytes> kept_;
};
