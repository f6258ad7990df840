#pragma once
// What a match tells the lobby server: who joined the host's game, presence on leaving and
// joining a game, skill purchases, commands typed in the match chat, lost pilots and the
// end and results of a match. Nothing goes out without a lobby connection.
#include <cstdint>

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
// 3: the local player's item at that place of his list has left it (fitted to a ship); value
// is the money change. Only for the local player's own lobby id, never in sandbox mode or
// during replay playback.
void ReportItemRemoved(int32_t lobbyId, int32_t place, int32_t value);
void ReportChatCommand(const char* text);                // 11
void ReportMatchEnded(int32_t lobbyId);                  // 20
void ReportPilotLost(int32_t lobbyId);                   // 23
// 16 for each player with a squad whose enemies remain in the statistics: kills, losses, won
// (its team present and the only one), lost (its team absent and some team present). Nothing
// in sandbox mode. Called with "PlayerData" held.
void ReportMatchResults(const uint8_t present[8]);

}  // namespace Lobby
