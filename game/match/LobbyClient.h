#pragma once
// The game's side of the lobby protocol: the callbacks the transport runs for the lobby
// connection, the dispatcher of the server's messages and the small requests the screens
// make. The screens, the player table and the game data are reached through Lobby::Hooks,
// which the program installs at start-up (and tests install with their own).
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "game/match/LobbyMessage.h"

namespace Console {
class Console;
}

namespace Lobby {

// The player table as message 1 needs it.
class PlayerTableAccess {
 public:
  virtual ~PlayerTableAccess() = default;
  // "PlayerData": held while a record is written.
  virtual Kernel::Mutex& Lock() = 0;
  // The player slot of a transport connection (1 to the player limit); -1 when none.
  virtual int32_t SlotOfConnection(int32_t connection) = 0;
  virtual int32_t LocalSlot() = 0;
  virtual bool CommanderMode() = 0;
  // Writes the profile into the record: money, experience, skills, pilots left, the item
  // list emptied and the profile's items added section by section, the lobby-data flag set.
  virtual void ApplyAccount(int32_t slot, const Profile& profile, uint8_t pilots) = 0;
};

struct Hooks {
  // The lobby room is awake (the player is in the lobby, not in a match).
  bool (*lobbyRoomAwake)() = nullptr;
  // The suggestions screen exists, and what it does with the server's answers.
  bool (*suggestionsOpen)() = nullptr;
  void (*addPastSuggestions)(const std::vector<SuggestionTitle>& list) = nullptr;
  void (*showSuggestion)(const std::string& text) = nullptr;
  // A line in the in-game message list, sender -1.
  void (*showGameMessage)(const char* text, float r, float g, float b) = nullptr;
  PlayerTableAccess* playerTable = nullptr;
  // The checksum of the game-data tables (the game-data loader's sum of its records).
  uint32_t (*gameDataTableSum)() = nullptr;
  // Loads "GameData.dat"; false when the file is refused.
  bool (*loadGameData)(const char* name) = nullptr;
  // Picture loaders of the reload step: a colour-keyed texture and its mask (0 on failure).
  uint32_t (*loadKeyedTexture)(const char* name) = nullptr;
  uint32_t (*loadMaskTexture)(const char* name) = nullptr;
  // Fonts of the reload step: a new font from a picture, and the deletion of an old one.
  void* (*loadFont)(const char* name) = nullptr;
  void (*deleteFont)(void* font) = nullptr;
  // The handle variables of the textures registered on connect, in the order they are
  // registered: the wormhole, the five barrier borders (normal, ship, missile, phased,
  // team), the player pilots, the self-destructing missile. Null: no target.
  uint32_t* registeredTextures[8] = {};
  // The mount index of "Maps.arch", -1 while it is not mounted.
  int32_t* mapsArchiveIndex = nullptr;
  // Regenerates the shop's stock after the game data was reloaded.
  void (*generateShopStock)() = nullptr;
  // The game's version, passed to the launcher.
  float version = 0.0f;
  // Sends one message to the lobby server; null sends through the network peer.
  void (*sendToServer)(const uint8_t* data, int32_t length) = nullptr;
};

void SetHooks(const Hooks& hooks);
const Hooks& GetHooks();

// One message to the server through the hooks.
void Send(const Bytes& message);

// ---- The transport's lobby callbacks ----
void OnConnected(int32_t lobbyId, const char* ownName);
void OnKicked();
void OnLobbyMessage(const uint8_t* data, int32_t length);

// True once after each connect: the files the server may replace are to be registered (by
// the main thread's update frame).
bool TakeRegistrationDue();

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
