#include "game/match/Links.h"

#include <atomic>

#include "engine/core/Mutex.h"
#include "game/match/LobbyClient.h"
#include "game/match/LobbyReports.h"
#include "game/match/Session.h"
#include "game/world/PlayerTable.h"

namespace Match {

namespace {

std::atomic<ScreenLink*> screens{nullptr};

// The match as the turn reaches it.
class WorldLink final : public World::MatchLink {
 public:
  void TurnStarting() override { OnTurnStarting(); }
  void SendComputerMove(int32_t squad) override { SendMove(squad, 0); }
  void TurnFinished() override { FinishTurn(); }
  void TurnSimulated() override { OnTurnSimulated(); }
  void EndMatch() override {
    ToScreens().LastTurnPlayed();
    Match::EndMatch();
  }
  void AnnouncePilotsLost(int32_t player) override { Match::AnnouncePilotsLost(player); }
  void ShowChatLine(int32_t sender, const char* text, float r, float g, float b) override {
    Kernel::MutexLock players(PlayerDataLock());
    Match::ShowChatLine(sender, text, r, g, b);
  }
  bool NetworkActive() override { return Lobby::LobbyActive(); }
};

}  // namespace

void NoScreens::StartRequested(uint32_t) { StartRequestTaken(); }

void InstallScreens(ScreenLink* link) { screens.store(link); }

ScreenLink& ToScreens() {
  static NoScreens none;
  ScreenLink* l = screens.load();
  return l != nullptr ? *l : none;
}

World::MatchLink& TheWorldLink() {
  static WorldLink link;
  return link;
}

std::vector<std::string> EmptySlots() {
  std::vector<std::string> empty;
  if (screens.load() == nullptr) empty.emplace_back("match to screens");
  if (!Lobby::GameInstalled()) empty.emplace_back("lobby client to game");
  return empty;
}

}  // namespace Match
