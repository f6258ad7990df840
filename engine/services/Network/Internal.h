#pragma once
#include "engine/services/Network/Network.h"

#include <atomic>

// What the transport's own files share and nothing above them sees.
namespace Network::detail {

struct Callbacks {
  std::atomic<JoinedCallback> joined{nullptr};
  std::atomic<LeftCallback> left{nullptr};
  std::atomic<MessageCallback> message{nullptr};
  std::atomic<LobbyConnectedCallback> lobbyConnected{nullptr};
  std::atomic<LobbyDisconnectedCallback> lobbyDisconnected{nullptr};
  std::atomic<AccountFilter> filter{nullptr};
  std::atomic<LobbyMessageCallback> lobbyMessage{nullptr};
};
Callbacks& TheCallbacks();

// Marks the peer whose callback runs on this thread.
class CallbackScope {
 public:
  explicit CallbackScope(Network* source);
  ~CallbackScope();
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  Network* previous_;
};

// How long a host waits for an accepted connection's hello or login.
int32_t HelloWaitMs();

// How long of the last `waited` milliseconds before `elapsed` (the platform's elapsed clock)
// this machine ran: a peer is not held to the time it did not (stopped, suspended), when its
// messages and our sends waited for us alike.
uint32_t RanMs(int64_t elapsed, uint32_t waited);

// Diagnostics go to the core's log (standard error and the console).
void Diag(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// A message box for the user; one raised on the service thread is only logged.
void Box(const char* caption, const char* text, bool serviceThread = false);

}  // namespace Network::detail
