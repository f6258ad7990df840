/*
 * Connects the match with its neighbours in both directions. The world reaches turn steps, chat
 * and the transport through one stateless forwarding object, while the match reaches the screens
 * through an atomic pointer set by InstallScreens. The transport is looked up afresh on each call,
 * so without one sends are dropped and the machine counts as its own host. EmptySlots reports
 * which links still lack an implementation.
 */
#include "game/match/Links.h"

#include <atomic>

#include "engine/core/Mutex.h"
#include "engine/services/Network/Network.h"
#include "game/lobby/FileUpdates.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyReports.h"
#include "game/match/Session.h"
#include "game/match/Stages.h"
#include "game/match/TurnInternal.h"
#include "game/world/PlayerTable.h"

namespace Match {

namespace {

// Not owned: only the pointer is kept, so an installed link must outlive every call made through
// ToScreens.
std::atomic<ScreenLink*> screens{nullptr};

// The match as the turn reaches it.
class WorldLink final : public World::MatchLink {
 public:
  void TurnStarting() override { OnTurnStarting(); }
  void SendComputerMove(int32_t squad) override { Internal::SendComputerMove(squad); }
  void TurnFinished() override { FinishTurn(); }
  void TurnSimulated() override { OnTurnSimulated(); }
  void MatchDecided() override { Internal::MatchDecided(); }
  // The screens hear of the end first, while the world still stands as the last turn left it. The
  // qualified name matters: a plain EndMatch() here would call this method again without end.
  void EndMatch() override {
    ToScreens().LastTurnPlayed();
    Match::EndMatch();
  }
  bool MatchPlayedHere() override { return Internal::MatchPlayedHere(); }
  void AnnouncePilotsLost(int32_t player) override { Match::AnnouncePilotsLost(player); }
  void ShowChatLine(int32_t sender, const char* text, float r, float g, float b) override {
    Kernel::MutexLock players(PlayerDataLock());
    Match::ShowChatLine(sender, text, r, g, b);
  }
  bool NetworkActive() override { return Lobby::LobbyActive(); }
  // The program's one transport.
  bool HostsOrOffline() override {
    const Network::Network* n = Network::Network::Instance();
    return n == nullptr || n->IsHost();
  }
  void SendTo(int32_t slot, const uint8_t* bytes, uint32_t length) override {
    if (Network::Network* n = Network::Network::Instance()) n->SendTo(slot, bytes, int32_t(length));
  }
  void SendToAllBut(int32_t slot, const uint8_t* bytes, uint32_t length) override {
    Network::Network* n = Network::Network::Instance();
    if (n == nullptr) return;
    // A negative slot excepts nobody: -1 sends to all, 3 to all but connection 3.
    if (slot < 0) n->SendToAll(bytes, int32_t(length));
    else n->SendToAllBut(bytes, int32_t(length), slot);
  }
  void SendUdpTo(int32_t slot, const uint8_t* bytes, uint32_t length) override {
    if (Network::Network* n = Network::Network::Instance()) n->SendUdpTo(slot, bytes, int32_t(length));
  }
  int32_t HighestSlot() override {
    const Network::Network* n = Network::Network::Instance();
    return n != nullptr ? n->HighestSlot() : 0;
  }
  bool SlotConnected(int32_t slot) override {
    const Network::Network* n = Network::Network::Instance();
    return n != nullptr && n->IsPlayerConnected(slot);
  }
};

}  // namespace

// No match will start here, so the request is answered at once; otherwise the session would go on
// holding back the messages behind it.
void NoScreens::StartRequested(uint32_t) { StartRequestTaken(); }

void InstallScreens(ScreenLink* link) { screens.store(link); }

ScreenLink& ToScreens() {
  static NoScreens none;
  // Loaded once, so the null test and the returned link agree even if InstallScreens runs in
  // between.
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
  if (!Lobby::FileUpdatesInstalled()) empty.emplace_back("lobby client to updater");
  return empty;
}

}  // namespace Match
