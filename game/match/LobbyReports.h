#pragma once
// What a match tells the lobby server: who joined the host's game, presence on leaving and
// joining a game, skill purchases, commands typed in the match chat, lost pilots and the
// end and results of a match. Nothing goes out without a lobby connection.
#include <cstdint>

#include "game/match/LobbyMessage.h"
#include "game/world/Links.h"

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

// The world's reward reports (experience of a kill, money and experience credited, the
// level-up line) are not built yet: each kind says so once in the console log.
class RewardReportsNotBuilt final : public World::LobbyReports {
 public:
  void ReportExperience(int32_t player, int32_t amount) override;
  void ReportRewards(uint32_t playerId, int32_t money, int32_t experience) override;
  void ShowLevelUp(int32_t player) override;
};
// A texture registered on connect whose handle variable is not reached yet: said once in the
// console log; no target.
uint32_t* RegisteredTextureNotBuilt(int32_t index);

}  // namespace Lobby
