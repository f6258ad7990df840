/*
 * Game turns the lobby client's virtual calls into calls through the plain function pointers of a
 * Calls value, so a test fills in just the ones it needs. Install copies the whole value into one
 * static Game and registers that object with the lobby. Installed finds it again through the
 * lobby's own accessor, and Uninstall unregisters it. The pointers carry no context, so a test
 * function that records what it was given has to write to static or global variables.
 */
#pragma once
// A stand-in for the game behind the lobby client, for the lobby's own tests: each call goes
// to the function given for it, or does nothing (sends go through the network peer).
#include <cstdint>
#include <string>
#include <vector>

#include "game/lobby/LobbyClient.h"
#include "game/updater/UpdateDownload.h"

namespace LobbyTest {

// Copying this copies addresses only: whatever playerTable, registeredTextures and
// mapsArchiveIndex point to must outlive its installation.
struct Calls {
  bool (*lobbyRoomAwake)() = nullptr;
  bool (*suggestionsOpen)() = nullptr;
  void (*addPastSuggestions)(const std::vector<Lobby::SuggestionTitle>& list) = nullptr;
  void (*showSuggestion)(const std::string& text) = nullptr;
  void (*showGameMessage)(const char* text, float r, float g, float b) = nullptr;
  Lobby::PlayerTableAccess* playerTable = nullptr;
  bool (*loadGameData)(const char* name) = nullptr;
  uint32_t (*loadKeyedTexture)(const char* name) = nullptr;
  uint32_t (*loadMaskTexture)(const char* name) = nullptr;
  void* (*loadFont)(const char* name) = nullptr;
  void (*deleteFont)(void* font) = nullptr;
  // Addresses rather than values, so a write through the pointer RegisteredTexture returns lands
  // in the test's own variable.
  uint32_t* registeredTextures[8] = {};
  int32_t* mapsArchiveIndex = nullptr;
  void (*generateShopStock)() = nullptr;
  float version = 0.0f;
  void (*sendToServer)(const uint8_t* data, int32_t length) = nullptr;
};

class Game final : public Lobby::GameAccess {
 public:
  Calls calls;
  // The null test comes first, so an unset function answers false and is never called through.
  bool LobbyRoomAwake() override { return calls.lobbyRoomAwake != nullptr && calls.lobbyRoomAwake(); }
  bool SuggestionsOpen() override { return calls.suggestionsOpen != nullptr && calls.suggestionsOpen(); }
  void AddPastSuggestions(const std::vector<Lobby::SuggestionTitle>& list) override {
    if (calls.addPastSuggestions != nullptr) calls.addPastSuggestions(list);
  }
  void ShowSuggestion(const std::string& text) override {
    if (calls.showSuggestion != nullptr) calls.showSuggestion(text);
  }
  void ShowGameMessage(const char* text, float r, float g, float b) override {
    if (calls.showGameMessage != nullptr) calls.showGameMessage(text, r, g, b);
  }
  Lobby::PlayerTableAccess* PlayerTable() override { return calls.playerTable; }
  bool LoadGameData(const char* name) override { return calls.loadGameData != nullptr && calls.loadGameData(name); }
  uint32_t LoadKeyedTexture(const char* name) override {
    return calls.loadKeyedTexture != nullptr ? calls.loadKeyedTexture(name) : 0;
  }
  uint32_t LoadMaskTexture(const char* name) override {
    return calls.loadMaskTexture != nullptr ? calls.loadMaskTexture(name) : 0;
  }
  void* LoadFont(const char* name) override { return calls.loadFont != nullptr ? calls.loadFont(name) : nullptr; }
  void DeleteFont(void* font) override {
    if (calls.deleteFont != nullptr) calls.deleteFont(font);
  }
  uint32_t* RegisteredTexture(int32_t index) override {
    // Indices 0 to 7 reach the array; -1 or 8 gives null, just as an unset slot does.
    return index >= 0 && index < 8 ? calls.registeredTextures[index] : nullptr;
  }
  int32_t* MapsArchiveIndex() override { return calls.mapsArchiveIndex; }
  void GenerateShopStock() override {
    if (calls.generateShopStock != nullptr) calls.generateShopStock();
  }
  float Version() override { return calls.version; }
  void SendToServer(const uint8_t* data, int32_t length) override {
    // A function set here replaces the peer entirely: the bytes go to it alone.
    if (calls.sendToServer != nullptr) calls.sendToServer(data, length);
    else Lobby::SendThroughPeer(data, length);
  }
};

// Installs the calls as the game behind the lobby client (one stand-in for the process).
inline void Install(const Calls& calls) {
  static Game game;
  // Replaces every field, so a function set by an earlier Install and left out of this one is
  // unset again.
  game.calls = calls;
  Lobby::InstallGame(&game);
  Lobby::InstallFileUpdates(&Lobby::TheUpdater());
}
// The calls installed last.
inline const Calls& Installed() {
  static Calls none;
  Lobby::GameAccess& g = Lobby::ToGame();
  // The pointer form of the cast gives null, not an exception, when the installed object is of
  // another class; the caller then gets the empty set.
  Game* game = dynamic_cast<Game*>(&g);
  return game != nullptr ? game->calls : none;
}
inline void Uninstall() { Lobby::InstallGame(nullptr); }

}  // namespace LobbyTest
