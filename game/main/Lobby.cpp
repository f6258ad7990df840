#include "engine/core/Console.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gui/Font.h"
#include "game/main/Game.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyReports.h"
#include "game/lobby/LobbyWorld.h"
#include "game/match/LobbyLinks.h"
#include "game/match/Session.h"
#include "game/lobby/ShopStock.h"
#include "game/screens/BattleView.h"
#include "game/screens/LobbyRoom.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/SuggThread.h"
#include "game/world/Barriers.h"
#include "game/world/GameData.h"
#include "game/world/KeyedTexture.h"
#include "game/world/PlayerTable.h"
#include "game/world/Wormholes.h"

namespace Game {

namespace {

// What the lobby client asks of the game.
class LobbyAccess final : public Lobby::GameAccess {
 public:
  bool LobbyRoomAwake() override { return LobbyWait::RoomAwake(); }
  bool SuggestionsOpen() override { return LobbyWait::SuggestionsOpen(); }
  void AddPastSuggestions(const std::vector<Lobby::SuggestionTitle>& list) override {
    LobbyWait::DeliverSuggestionList(list);
  }
  void ShowSuggestion(const std::string& text) override { LobbyWait::DeliverSuggestionText(text); }
  // Asked for by the transport's thread, some of it (a kick) under the transport's locks,
  // which come after "PlayerData": shown by the main loop.
  void ShowGameMessage(const char* text, float r, float g, float b) override {
    Window::QueueForMainLoop([line = std::string(text != nullptr ? text : ""), r, g, b] {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ShowChatLine(-1, line.c_str(), r, g, b);
    });
  }
  Lobby::PlayerTableAccess* PlayerTable() override { return &Lobby::TheMatchPlayerTable(); }
  bool LoadGameData(const char* name) override { return LoadGameDataChecked(name); }
  uint32_t LoadKeyedTexture(const char* name) override { return Gfx::LoadKeyedTexture(name, nullptr, nullptr); }
  uint32_t LoadMaskTexture(const char* name) override { return Gfx::LoadMaskTexture(name, nullptr, nullptr); }
  // A font file the lobby replaced: the game's fonts are drawn without extra spacing.
  void* LoadFont(const char* name) override { return new GUI::Font(name, 0); }
  void DeleteFont(void* font) override { delete static_cast<GUI::Font*>(font); }
  // The variables the pictures are drawn from, so that a replaced one shows at once.
  uint32_t* RegisteredTexture(int32_t index) override {
    switch (index) {
      case 0: return &Wormholes::Texture;
      case 1:
      case 2:
      case 3:
      case 4:
      case 5: return &Barriers::Textures[index - 1];
      case 6: return &RenderGameThread::ArtInUse().pilots;
      case 7: return &Screens::art.destructing;
      default: return nullptr;
    }
  }
  int32_t* MapsArchiveIndex() override { return &mapsArchiveIndex; }
  void GenerateShopStock() override { Shop::GenerateStock(); }
  float Version() override { return kVersion; }
  void SendToServer(const uint8_t* data, int32_t length) override { Lobby::SendThroughPeer(data, length); }
};

}  // namespace

Lobby::GameAccess& LobbyLink() {
  static LobbyAccess access;
  return access;
}

void InstallLobby() {
  new Lobby::ReportSender();
  Shop::SetItemModel(&Lobby::TheWorldItemModel());
  if (Console::theConsole != nullptr) Lobby::RegisterSettings(*Console::theConsole);
  Network::Network::SetLobbyCallbacks(&Lobby::OnConnected, &Lobby::OnKicked, nullptr, &Lobby::OnLobbyMessage);
}

}  // namespace Game
