/*
 * Wraps the system's IPv4 socket calls so that callers deal in host-order addresses, plain handles
 * and simple results. A failed call leaves its reason in errno, which LastSocketError returns, so
 * it has to be read before another call changes it. Poll waits on several sockets at once, and a
 * WakeSignal's read end can be among them, which lets another thread end the wait. Blocking or not
 * is a property of the socket, set through SetNonBlocking.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace Platform {

namespace {

// sockaddr_in wants address and port in network byte order; FromSockaddr undoes the conversion.
sockaddr_in ToSockaddr(const NetAddress& a) {
  sockaddr_in out{};
  out.sin_family = AF_INET;
  out.sin_addr.s_addr = htonl(a.ip);
  out.sin_port = htons(a.port);
  return out;
}

NetAddress FromSockaddr(const sockaddr_in& in) {
  NetAddress out;
  out.ip = ntohl(in.sin_addr.s_addr);
  out.port = ntohs(in.sin_port);
  return out;
}

}  // namespace

NetAddress MakeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port) {
  NetAddress out;
  out.ip = (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | uint32_t(d);
  out.port = port;
  return out;
}

int LastSocketError() { return errno; }

// An interrupted call counts too, as the answer is the same: try again later.
bool IsWouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

bool IsAddressInUse(int error) { return error == EADDRINUSE; }

bool IsPeerClosed(int error) { return error == EPIPE || error == ECONNRESET; }

SocketHandle CreateTcpSocket() {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kNoSocket : s;
}

SocketHandle CreateUdpSocket() {
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return s < 0 ? kNoSocket : s;
}

void CloseSocket(SocketHandle s) {
  if (s != kNoSocket) ::close(s);
}

void ShutdownSocket(SocketHandle s) {
  if (s != kNoSocket) ::shutdown(s, SHUT_RDWR);
}

void ShutdownSending(SocketHandle s) {
  if (s != kNoSocket) ::shutdown(s, SHUT_WR);
}

bool SetNonBlocking(SocketHandle s) {
  const int flags = ::fcntl(s, F_GETFL, 0);
  // The flags already set are read first and kept, because F_SETFL replaces the whole set.
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SetReuseAddress(SocketHandle s) {
  const int on = 1;
  return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
}

bool SetNoDelay(SocketHandle s) {
  const int on = 1;
  return ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

bool BindAny(SocketHandle s, uint16_t port) {
  const sockaddr_in a = ToSockaddr(NetAddress{INADDR_ANY, port});
  return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool Listen(SocketHandle s, int backlog) { return ::listen(s, backlog) == 0; }

bool Connect(SocketHandle s, const NetAddress& to) {
  const sockaddr_in a = ToSockaddr(to);
  for (;;) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return true;
    // A signal can end the wait early, so the call is repeated. On a non-blocking socket a
    // connection still in progress returns false here, with EINPROGRESS as the error.
    if (errno != EINTR) return false;
  }
}

SocketHandle Accept(SocketHandle listener, NetAddress* peer) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // On Linux the new socket does not inherit the listener's non-blocking state; a caller that
  // needs it has to set it.
  const int s = ::accept4(listener, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
  if (s < 0) return kNoSocket;
  if (peer) *peer = FromSockaddr(a);
  return s;
}

uint16_t LocalPort(SocketHandle s) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return ntohs(a.sin_port);
}

int TakeSocketError(SocketHandle s) {
  int error = 0;
  socklen_t len = sizeof error;
  // Socket errors are positive, so -1 cannot be mistaken for one.
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len) != 0) return -1;
  return error;
}

bool HeldForPeer(SocketHandle s, size_t* untaken, size_t* unsent) {
  int outq = 0;
  if (::ioctl(s, SIOCOUTQ, &outq) != 0 || outq < 0) return false;
  // A system without the count of bytes not sent yet has them all still to go.
  int notSent = outq;
  // The two counts are read at different moments, so a send in between can push the second above
  // the first. It is then held at outq, which keeps unsent within untaken. With 1000 bytes held
  // and 300 of them not sent, the results are 1000 and 300.
  if (::ioctl(s, SIOCOUTQNSD, &notSent) != 0 || notSent < 0 || notSent > outq) notSent = outq;
  *untaken = size_t(outq);
  *unsent = size_t(notSent);
  return true;
}

long Send(SocketHandle s, const void* data, size_t n) {
  // With MSG_NOSIGNAL a closed connection shows up as EPIPE, which IsPeerClosed recognises. The
  // count returned may be less than n on a stream, leaving the rest to the caller.
  return long(::send(s, data, n, MSG_NOSIGNAL));
}

long Receive(SocketHandle s, void* data, size_t n) { return long(::recv(s, data, n, 0)); }

long SendTo(SocketHandle s, const void* data, size_t n, const NetAddress& to) {
  const sockaddr_in a = ToSockaddr(to);
  return long(::sendto(s, data, n, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a));
}

long ReceiveFrom(SocketHandle s, void* data, size_t n, NetAddress* from, bool* truncated) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  // MSG_TRUNC makes the result the datagram's full length even when the buffer is smaller: 1500
  // bytes arriving for n = 512 give r = 1500, so truncated is set and 512 returned. An empty
  // datagram gives 0, which is no sign of a close.
  const ssize_t r = ::recvfrom(s, data, n, MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
  if (r < 0) return -1;
  if (from) *from = FromSockaddr(a);
  if (truncated) *truncated = size_t(r) > n;
  return long(size_t(r) > n ? n : size_t(r));
}

int Poll(PollEntry* entries, size_t count, int timeoutMs) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; ++i) {
    fds[i].fd = entries[i].socket;  // a negative handle is ignored by poll
    fds[i].events = short(POLLIN | (entries[i].wantWrite ? POLLOUT : 0));
    fds[i].revents = 0;
    entries[i].readable = false;
    entries[i].writable = false;
    entries[i].failed = false;
  }
  const int r = ::poll(fds.data(), nfds_t(count), timeoutMs);
  // An interrupted wait looks like a time-out. The result flags were cleared above, so they hold
  // no leftovers from an earlier wait on this path.
  if (r <= 0) return r < 0 && errno == EINTR ? 0 : r;
  for (size_t i = 0; i < count; ++i) {
    const short ev = fds[i].revents;
    // The system reports POLLHUP without being asked; taking it as readable leads the caller to
    // the receive that returns the end.
    entries[i].readable = (ev & (POLLIN | POLLHUP)) != 0;
    entries[i].writable = (ev & POLLOUT) != 0;
    entries[i].failed = (ev & POLLNVAL) != 0 || ((ev & POLLERR) != 0 && (ev & POLLIN) == 0);
    if ((ev & POLLERR) && !entries[i].failed) entries[i].readable = true;
  }
  return r;
}

int WaitWritable(SocketHandle s, int timeoutMs) {
  pollfd fd{s, POLLOUT, 0};
  const int r = ::poll(&fd, 1, timeoutMs);
  if (r < 0) return errno == EINTR ? 0 : -1;
  // Any event, an error included, lets the next send report what happened.
  return r == 0 ? 0 : 1;
}

// If the pipe cannot be made, both ends stay -1: Raise and Drain then do nothing, and Poll skips
// the handle. Both ends are non-blocking, so that Raise cannot stall on a full pipe and Drain
// stops at an empty one.
WakeSignal::WakeSignal() {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    read_ = fds[0];
    write_ = fds[1];
  }
}

WakeSignal::~WakeSignal() {
  if (read_ >= 0) ::close(read_);
  if (write_ >= 0) ::close(write_);
}

void WakeSignal::Raise() {
  if (write_ < 0) return;
  // The value carries no meaning; a byte waiting in the pipe is the signal, and it lasts until
  // drained.
  const char byte = 1;
  // A full pipe already wakes the reader.
  [[maybe_unused]] const ssize_t r = ::write(write_, &byte, 1);
}

// Empties the pipe, so several raises merge into one wake. Drain before looking for work: a raise
// that arrives after the look but before the drain would be lost.
void WakeSignal::Drain() {
  if (read_ < 0) return;
  char buf[64];
  while (::read(read_, buf, sizeof buf) > 0) {
  }
}

}  // namespace Platform
