#pragma once
// The game's lobby client against the fixture server: a network peer, the lobby callbacks,
// and hooks that stand for the screens, the player table and the loaders, recording what the
// client asked of them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/Mutex.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "support/LobbyGame.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyTables.h"
#include "game/updater/UpdateDownload.h"
#include "game/updater/UpdateList.h"
#include "game/lobby/LobbyFixture.h"
#include "support/Files.h"

namespace LobbyTest {

struct Applied {
  int32_t slot;
  Lobby::Profile profile;
  uint8_t pilots;
  std::vector<uint8_t> relay;  // the match's form for the match's other machines
};

// What the hooks saw; every hook may run on the service thread.
struct Recorded {
  std::mutex mutex;
  std::vector<std::string> gameMessages;
  std::vector<Lobby::SuggestionTitle> suggestions;
  std::string suggestionText;
  std::vector<std::string> gameDataLoads;  // the file's content at each load
  int stockGenerations = 0;
  std::vector<std::string> keyedLoads;
  std::vector<std::string> maskLoads;
  std::vector<std::string> fontLoads;
  std::vector<void*> fontsDeleted;
  std::vector<Applied> applied;
  std::string refuseGameData;  // content the game-data loader refuses
};

inline Recorded& Record() {
  static Recorded* r = new Recorded();
  return *r;
}

inline uint32_t textures[8] = {};
inline int32_t mapsIndex = -1;

class FakePlayerTable : public Lobby::PlayerTableAccess {
 public:
  int32_t SlotOfConnection(int32_t connection) override { return connection; }
  int32_t LocalSlot() override { return 4; }
  bool CommanderMode() override { return commander; }
  const char* TakeAccount(int32_t slot, const Lobby::Profile& profile, uint8_t pilots, std::vector<uint8_t> relay) override {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().applied.push_back({slot, profile, pilots, std::move(relay)});
    return nullptr;
  }
  bool commander = false;
};

inline FakePlayerTable& PlayerTable() {
  static FakePlayerTable* t = new FakePlayerTable();
  return *t;
}

inline LobbyTest::Calls TestHooks() {
  LobbyTest::Calls h;
  h.lobbyRoomAwake = [] { return true; };
  h.suggestionsOpen = [] { return true; };
  h.addPastSuggestions = [](const std::vector<Lobby::SuggestionTitle>& list) {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().suggestions = list;
  };
  h.showSuggestion = [](const std::string& text) {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().suggestionText = text;
  };
  h.showGameMessage = [](const char* text, float, float, float) {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().gameMessages.push_back(text);
  };
  h.playerTable = &PlayerTable();
  h.loadGameData = [](const char* name) {
    const std::string content = ReadBytes(name);
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().gameDataLoads.push_back(content);
    return content != Record().refuseGameData;
  };
  h.generateShopStock = [] {
    std::lock_guard<std::mutex> lock(Record().mutex);
    ++Record().stockGenerations;
  };
  // A texture's handle: 1000 + the size of the picture it was loaded from.
  h.loadKeyedTexture = [](const char* name) {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().keyedLoads.push_back(name);
    return uint32_t(1000 + ReadBytes(FileSys::DiskPath(name)).size());
  };
  h.loadMaskTexture = [](const char* name) {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().maskLoads.push_back(name);
    return uint32_t(2000);
  };
  h.loadFont = [](const char* name) -> void* {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().fontLoads.push_back(name);
    return reinterpret_cast<void*>(uintptr_t(0x5000));
  };
  h.deleteFont = [](void* font) {
    std::lock_guard<std::mutex> lock(Record().mutex);
    Record().fontsDeleted.push_back(font);
  };
  h.mapsArchiveIndex = &mapsIndex;
  for (int i = 0; i < 8; ++i) h.registeredTextures[i] = &textures[i];
  h.version = 0.56f;
  return h;
}

// One lobby client logged in to a fixture server; the test's thread plays the main thread.
class Session {
 public:
  Session(GameFolder& folder, const std::string& scenario, const char* name = "Tester", const char* password = "pw",
          const LobbyTest::Calls& hooks = TestHooks())
      : server_(folder.Outside(), scenario) {
    // A run that handed an update over has quit; this client's run starts without that.
    Window::quitFlag = 0;
    Lobby::ResetTables();
    {
      std::lock_guard<std::mutex> lock(Record().mutex);
      Recorded& r = Record();
      r.gameMessages.clear();
      r.suggestions.clear();
      r.suggestionText.clear();
      r.gameDataLoads.clear();
      r.stockGenerations = 0;
      r.keyedLoads.clear();
      r.maskLoads.clear();
      r.fontLoads.clear();
      r.fontsDeleted.clear();
      r.applied.clear();
      r.refuseGameData.clear();
    }
    LobbyTest::Install(hooks);
    Lobby::SetChatBox(1000.0f, nullptr);
    Lobby::CreateGamesList();
    Network::Network::SetLobbyCallbacks(&Lobby::OnConnected, &Lobby::OnKicked, nullptr, &Lobby::OnLobbyMessage);
    Network::Network::SetHandshakeWaits(20000, 20000);
    EXPECT_NE(server_.Port(), 0) << "the fixture server did not start";
    setenv("VQ_LOBBY", server_.Address().c_str(), 1);
    setenv("VQ_MSGBOX", "log", 0);  // no dialog waits for a person
    net_ = std::make_unique<Network::Network>(0, 0.56f, name);
    loggedIn_ = Lobby::Login(name, password);
  }

  bool LoggedIn() const { return loggedIn_; }
  Network::Network& Net() { return *net_; }
  FixtureServer& Server() { return server_; }

  // Plays the lobby room's frames until the file check has ended.
  bool WaitForCheckEnd(int timeoutMs = 30000) {
    return WaitUntil(
        timeoutMs / 1000.0,
        [] { return Lobby::GetUpdateStatus() == Lobby::kNotUpdating && Lobby::TheUpdateList().Entries().empty(); },
        &Lobby::RunUpdateFrame);
  }
  // Plays frames until the newest chat line is `text`.
  bool WaitForChat(const std::string& text) {
    return WaitUntil(30, [&] { return Lobby::TakeSnapshot().chat[0] == text; }, &Lobby::RunUpdateFrame);
  }

 private:
  FixtureServer server_;
  std::unique_ptr<Network::Network> net_;
  bool loggedIn_ = false;
};

}  // namespace LobbyTest
