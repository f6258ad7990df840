#pragma once
#include <cstddef>
#include <cstdint>

// Stream and datagram sockets over IPv4, numeric addresses only. Nothing above this layer
// sees the operating system's socket calls.
namespace Platform {

using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;

// An IPv4 address and port, both in host order: 127.0.0.1 is 0x7F000001.
struct NetAddress {
  uint32_t ip = 0;
  uint16_t port = 0;
};

NetAddress MakeAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

// The error code of the last failed call on this thread (errno).
int LastSocketError();
bool IsWouldBlock(int error);
bool IsAddressInUse(int error);
// The error of a send to a peer that has closed its end of the connection (a broken pipe, a
// reset): the connection's ordinary end, seen from this side.
bool IsPeerClosed(int error);

SocketHandle CreateTcpSocket();
SocketHandle CreateUdpSocket();
void CloseSocket(SocketHandle s);
// Ends both directions without releasing the handle: a thread blocked on it wakes up.
void ShutdownSocket(SocketHandle s);
// Ends the sending direction only: the peer reads what was sent, then the end; the socket still
// receives.
void ShutdownSending(SocketHandle s);

bool SetNonBlocking(SocketHandle s);
bool SetReuseAddress(SocketHandle s);
// Sends small frames at once instead of holding them back to coalesce with later ones: a
// turn's messages are small and each waits for the one before it.
bool SetNoDelay(SocketHandle s);
// Binds to any local address; port 0 lets the system choose.
bool BindAny(SocketHandle s, uint16_t port);
bool Listen(SocketHandle s, int backlog);
// Connects and waits for the result.
bool Connect(SocketHandle s, const NetAddress& to);
// kNoSocket when nothing is pending or the accept failed.
SocketHandle Accept(SocketHandle listener, NetAddress* peer);
// The bound local port, or 0.
uint16_t LocalPort(SocketHandle s);
// Reads and clears the socket's pending error (SO_ERROR); -1 if the query fails.
int TakeSocketError(SocketHandle s);
// What the system still holds of what was sent on a stream socket: the bytes the peer has not
// taken yet (acknowledged), and of them those not sent at all yet. False when it cannot say.
bool HeldForPeer(SocketHandle s, size_t* untaken, size_t* unsent);

// > 0 bytes moved, 0 = the peer closed (receive only), -1 = error (see LastSocketError).
// Sends never raise a signal on a closed connection.
long Send(SocketHandle s, const void* data, size_t n);
long Receive(SocketHandle s, void* data, size_t n);
long SendTo(SocketHandle s, const void* data, size_t n, const NetAddress& to);
// A datagram longer than n sets *truncated and returns n.
long ReceiveFrom(SocketHandle s, void* data, size_t n, NetAddress* from, bool* truncated);

// One socket of a wait. `readable` also reports a closed or failed connection, so that the
// next receive tells which; `failed` is an invalid handle or an error with nothing to read.
// With `wantWrite` the wait also ends when the socket has room, reported in `writable`.
struct PollEntry {
  SocketHandle socket = kNoSocket;
  bool wantWrite = false;
  bool readable = false;
  bool writable = false;
  bool failed = false;
};
// Waits until one of the sockets is ready or the time is up: the number ready, 0 on time-out,
// -1 on failure. Entries with kNoSocket are skipped.
int Poll(PollEntry* entries, size_t count, int timeoutMs);
// 1 writable (or failed: the next send tells), 0 not within the time, -1 the wait failed.
int WaitWritable(SocketHandle s, int timeoutMs);

// A self-pipe that wakes a waiting thread: its read end goes into a Poll.
class WakeSignal {
 public:
  WakeSignal();
  ~WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  SocketHandle Handle() const { return read_; }
  void Raise();
  void Drain();

 private:
  int read_ = -1;
  int write_ = -1;
};

}  // namespace Platform
