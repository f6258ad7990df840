#pragma once
// What a match tells the lobby server: who joined the host's game, presence on leaving and
// joining a game, skill purchases, commands typed in the match chat, lost pilots, kills,
// rewards and the end and results of a match. Nothing goes out without a lobby connection.
#include <cstdint>

#include "engine/core/Kernel.h"
#include "game/lobby/LobbyMessage.h"

namespace Lobby {

// True while the network peer holds a lobby connection.
bool LobbyActive();
// The local player's lobby id (-1 without a peer), and a connection's.
int32_t OwnLobbyId();
int32_t PeerLobbyId(int32_t connection);

void ReportPlayerInGame(int32_t lobbyId);                // 0
void ReportPresence(const char* name, bool inLobby);     // 13
void ReportSkillsBought(int32_t skill, int32_t levels);  // 9, the local player
void ReportSkillsReset();                                // 10, the local player
void ReportChatCommand(const char* text);                // 11
void ReportMatchEnded(int32_t lobbyId);                  // 20
void ReportPilotLost(int32_t lobbyId);                   // 23
// 16 for each player with a squad whose enemies remain in the statistics: kills, losses, won
// (its team present and the only one), lost (its team absent and some team present). Nothing
// in sandbox mode. Called with "PlayerData" held.
void ReportMatchResults(const uint8_t present[8]);

// Items the local player gains (2) or loses (3), with the money that goes with them, in the
// profile of the commander flag. From the lobby room's shop they always go out; otherwise
// only for the own lobby id, with the lobby connection up, outside sandbox mode and replay
// playback.
void ReportItemGained(int32_t lobbyId, uint8_t kind, const ItemCode& item, int32_t value);
void ReportItemRemoved(int32_t lobbyId, uint8_t place, const ItemCode& item, int32_t value);
// 3 for the item at that place of the local player's list (fitted to a ship in a match); a
// place the list does not hold sends nothing.
void ReportItemRemoved(int32_t lobbyId, int32_t place, int32_t value);
// 25: moves the item at a place of the commander items to the normal ones; only from the
// awake lobby room, for the own lobby id, with the lobby connection up.
void ReportLobbyValue(int32_t lobbyId, uint8_t place);
// 19: the own account record, which the server answers with message 19.
void RequestOwnRecord();

// 4 and 5: the money and the experience the player with that lobby id gained, each only
// when it is not 0. Never in sandbox mode or during replay playback; in a match only the host
// reports.
void ReportRewards(int32_t lobbyId, int32_t money, int32_t experience);
// 26: a kill in this host's match, by the design bytes of the killer's and the victim's ship.
// Not in sandbox mode or during replay playback.
void ReportKill(uint8_t killerDesign, uint8_t victimDesign);

// Kills and rewards are decided while the game's locks are held, and nothing goes out on the
// network then: their reports wait here until the next frame sends them.
void SendQueuedReports();
// The task that sends them, once a frame; the program creates one at start-up.
class ReportSender final : public Kernel::Thread {
 public:
  ReportSender();
  void Run() override;
};

}  // namespace Lobby
