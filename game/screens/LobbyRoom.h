#pragma once
// The lobby room: the screen a player sees while connected to the lobby server. Chat, the
// players in the lobby (or one player's details), the games to join, the best commanders and
// the state of the file update; Disconnect, Suggestions, Host and Join hand on to the other
// screens. Everything it shows comes from the lobby tables the service thread fills
// (game/lobby/LobbyTables.h); it reads copies of them, so it never holds "TreeLocker" while
// it draws.
#include <cstdint>
#include <string>

#include "engine/core/Kernel.h"
#include "engine/core/Vector3.h"
#include "engine/services/gui/RectList.h"
#include "game/screens/ShopPanel.h"

namespace LobbyWait {

class LobbyWaitThread : public Kernel::Thread {
 public:
  static constexpr size_t kEntryChars = 255;

  LobbyWaitThread();
  ~LobbyWaitThread() override;
  void OnWake() override;
  void OnSleep() override;
  void Run() override;

  // Joins game n of the games table; nothing for a negative n or one past the table.
  void JoinGame(int32_t n);

  const std::string& ChatEntry() const { return chatEntry_; }
  GUI::RectList& Layout() { return layout_; }
  ShopPanel& Panel() { return shop_; }

 private:
  void ReadLayout();
  void TypeChat();

  GUI::RectList layout_;
  std::string chatEntry_;
  float backspaceTimer_ = 2.0f;
  float refreshTimer_ = 15.0f;
  ShopPanel shop_;
};

// True while the room is awake (the player is in the lobby, not in a match or a side
// screen); safe to ask from the network service thread.
bool RoomAwake();

// The room once it is created at start-up (null before).
LobbyWaitThread* Room();

}  // namespace LobbyWait
