#pragma once
// The game's side of the lobby protocol: the callbacks the transport runs for the lobby
// connection, the dispatcher of the server's messages and the small requests the screens
// make. The screens, the player table and the game data are reached through the game's
// GameAccess, which the program installs at start-up.
#include <cstdint>
#include <string>
#include <vector>

#include "game/lobby/GameAccess.h"
#include "game/lobby/LobbyMessage.h"

namespace Console {
class Console;
}

namespace Lobby {

// One message to the server through the network peer.
void SendThroughPeer(const uint8_t* data, int32_t length);

// ---- The transport's lobby callbacks ----
void OnConnected(int32_t lobbyId, const char* ownName);
void OnKicked();
void OnLobbyMessage(const uint8_t* data, int32_t length);

// The local player's name as the login gave it.
std::string OwnName();

// ---- Click callbacks of the lists ----
void SelectGame(int32_t index);
void RequestJoin(int32_t index);
void RequestPlayerInfo(int32_t place);
void RequestSuggestion(int32_t id);

// ---- The server's address ----
// The console variable "lobbyaddress" (numeric "a.b.c.d:port", port 16010 when left out);
// the environment variable VQ_LOBBY overrides it.
constexpr const char* kDefaultServer = "127.0.0.1:16010";
void RegisterSettings(Console::Console& console);
std::string ServerAddress();
// Logs in with the player's name and password; true when the server accepted.
bool Login(const char* name, const char* password);

// Messages the dispatcher refused since the start (for the log and the tests).
uint32_t RefusedMessages();

}  // namespace Lobby
