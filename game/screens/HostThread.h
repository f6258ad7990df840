#pragma once
// The lobby's host screen: a game name and a player limit; HOST starts hosting a game and
// announces it to the lobby server, then hands over to the wait room. CANCEL goes back to
// the lobby room. The lobby room creates it and sleeps; it removes itself when it closes.
#include <cstdint>

#include "engine/core/Kernel.h"

namespace LobbyWait {

constexpr int32_t kMaxHostedPlayers = 32;

class HostThread : public Kernel::Thread {
 public:
  // `back` is the screen CANCEL wakes (the lobby room).
  explicit HostThread(Kernel::Thread* back);
  void OnWake() override;
  void Run() override;

 private:
  void Host();

  Kernel::Thread* back_;
};

// The player limit a typed text asks for: its leading decimal number (an optional sign, then
// digits; nothing numeric reads as 0), raised to 1 and lowered to 32. Any number of digits
// is read without overflow.
int32_t PlayerLimitFromText(const char* text);

}  // namespace LobbyWait
