#include "engine/core/Console.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gui/Font.h"
#include "game/main/Game.h"
#include "game/match/PlayerTable.h"
#include "game/match/Session.h"
#include "game/match/LobbyClient.h"
#include "game/match/LobbyWorld.h"
#include "game/match/ShopStock.h"
#include "game/screens/LobbyRoom.h"
#include "game/screens/SuggThread.h"
#include "game/world/GameData.h"
#include "game/world/KeyedTexture.h"

namespace Game {

namespace {

uint32_t KeyedTexture(const char* name) { return Gfx::LoadKeyedTexture(name, nullptr, nullptr); }
uint32_t MaskTexture(const char* name) { return Gfx::LoadMaskTexture(name, nullptr, nullptr); }

bool ReloadGameData(const char* name) { return LoadGameDataChecked(name); }

// A font file the lobby replaced: the game's fonts are drawn without extra spacing.
void* LoadFont(const char* name) { return new GUI::Font(name, 0); }
void DeleteFont(void* font) { delete static_cast<GUI::Font*>(font); }

void ShowInGame(const char* text, float r, float g, float b) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  Match::ShowChatLine(-1, text, r, g, b);
}

}  // namespace

void InstallLobby() {
  Lobby::Hooks hooks;
  hooks.showGameMessage = &ShowInGame;
  hooks.lobbyRoomAwake = &LobbyWait::RoomAwake;
  hooks.suggestionsOpen = &LobbyWait::SuggestionsOpen;
  hooks.addPastSuggestions = &LobbyWait::DeliverSuggestionList;
  hooks.showSuggestion = &LobbyWait::DeliverSuggestionText;
  hooks.loadGameData = &ReloadGameData;
  hooks.loadKeyedTexture = &KeyedTexture;
  hooks.loadMaskTexture = &MaskTexture;
  hooks.mapsArchiveIndex = &mapsArchiveIndex;
  hooks.generateShopStock = &Shop::GenerateStock;
  hooks.playerTable = &Lobby::TheMatchPlayerTable();
  hooks.gameDataTableSum = &Lobby::CurrentGameDataTableSum;
  hooks.loadFont = &LoadFont;
  hooks.deleteFont = &DeleteFont;
  hooks.version = kVersion;
  // Not yet in the game, so left out: the world's texture variables of the registered
  // pictures, which nothing draws yet (those files are still replaced on disk).
  Lobby::SetHooks(hooks);
  Shop::SetItemModel(&Lobby::TheWorldItemModel());
  if (Console::theConsole != nullptr) Lobby::RegisterSettings(*Console::theConsole);
  Network::Network::SetLobbyCallbacks(&Lobby::OnConnected, &Lobby::OnKicked, nullptr, &Lobby::OnLobbyMessage);
}

}  // namespace Game
