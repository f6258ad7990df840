#pragma once
// What the lobby client asks of the game, as one installed link: its screens, its player
// table, its files and art, and the way to the server. The program installs it at start-up;
// the client and the updater reach the game only through it.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/Mutex.h"
#include "game/lobby/LobbyMessage.h"

namespace Lobby {

// The player table as message 1 needs it.
class PlayerTableAccess {
 public:
  virtual ~PlayerTableAccess() = default;
  // The player slot of a transport connection (1 to the player limit); -1 when none.
  virtual int32_t SlotOfConnection(int32_t connection) = 0;
  virtual int32_t LocalSlot() = 0;
  virtual bool CommanderMode() = 0;
  // The profile for the record: money, experience, skills, pilots left, the item list emptied
  // and the profile's items added section by section, the lobby-data flag set. `relay` is the
  // match's form of the message, which a host passes on to the other machines of its match.
  // It lands now, or, in a running match, where every machine of the match lands it (this
  // player's own, in a match it joined, where its host passes it on). Null when taken so; else
  // why not, with nothing changed.
  virtual const char* TakeAccount(int32_t slot, const Profile& profile, uint8_t pilots, std::vector<uint8_t> relay) = 0;
};

// What the lobby client asks of the game: its screens, its player table, its files and art.
// The program installs one at start-up (InstallGame).
class GameAccess {
 public:
  virtual ~GameAccess() = default;
  // The lobby room is awake (the player is in the lobby, not in a match).
  virtual bool LobbyRoomAwake() = 0;
  // The suggestions screen exists, and what it does with the server's answers.
  virtual bool SuggestionsOpen() = 0;
  virtual void AddPastSuggestions(const std::vector<SuggestionTitle>& list) = 0;
  virtual void ShowSuggestion(const std::string& text) = 0;
  // A line in the in-game message list, sender -1.
  virtual void ShowGameMessage(const char* text, float r, float g, float b) = 0;
  // The player table as message 1 needs it (null: no match to write into).
  virtual PlayerTableAccess* PlayerTable() = 0;
  // Loads "GameData.dat"; false when the file is refused.
  virtual bool LoadGameData(const char* name) = 0;
  // Picture loaders of the reload step: a colour-keyed texture and its mask (0 on failure).
  virtual uint32_t LoadKeyedTexture(const char* name) = 0;
  virtual uint32_t LoadMaskTexture(const char* name) = 0;
  // Fonts of the reload step: a new font from a picture, and the deletion of an old one.
  virtual void* LoadFont(const char* name) = 0;
  virtual void DeleteFont(void* font) = 0;
  // The handle variable of a texture registered on connect, by its place in the order they
  // are registered: the wormhole, the five barrier borders (normal, ship, missile, phased,
  // team), the player pilots, the self-destructing missile. Null: no target.
  virtual uint32_t* RegisteredTexture(int32_t index) = 0;
  // The mount index of "Maps.arch" (-1 while it is not mounted); null when there is none.
  virtual int32_t* MapsArchiveIndex() = 0;
  // Regenerates the shop's stock after the game data was reloaded.
  virtual void GenerateShopStock() = 0;
  // The game's version, passed to the launcher.
  virtual float Version() = 0;
  // Sends one message to the lobby server.
  virtual void SendToServer(const uint8_t* data, int32_t length) = 0;
};

// A program without the lobby: nothing to show, load or send (a program with a part of it
// overrides that part).
class NoGame : public GameAccess {
 public:
  bool LobbyRoomAwake() override { return false; }
  bool SuggestionsOpen() override { return false; }
  void AddPastSuggestions(const std::vector<SuggestionTitle>&) override {}
  void ShowSuggestion(const std::string&) override {}
  void ShowGameMessage(const char*, float, float, float) override {}
  PlayerTableAccess* PlayerTable() override { return nullptr; }
  bool LoadGameData(const char*) override { return false; }
  uint32_t LoadKeyedTexture(const char*) override { return 0; }
  uint32_t LoadMaskTexture(const char*) override { return 0; }
  void* LoadFont(const char*) override { return nullptr; }
  void DeleteFont(void*) override {}
  uint32_t* RegisteredTexture(int32_t) override { return nullptr; }
  int32_t* MapsArchiveIndex() override { return nullptr; }
  void GenerateShopStock() override {}
  float Version() override { return 0.0f; }
  void SendToServer(const uint8_t*, int32_t) override {}
};

// The installation (the object lives as long as the program), and the installed one (the
// do-nothing one while the slot is empty).
void InstallGame(GameAccess* access);
bool GameInstalled();
GameAccess& ToGame();

// One message to the server through the game.
void Send(const Bytes& message);

}  // namespace Lobby
