#pragma once
// What the lobby games' tests share: a machine logged in as a player, its script from the splash
// into an idle lobby room, the game data and the mission of a match decided in its
// first turn, and the plan handed over with ADVANCE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "game/main/Game.h"
#include "game/main/ScreenScript.h"
#include "game/lobby/LobbyTables.h"
#include "game/match/Session.h"
#include "game/screens/FrontEnd.h"
#include "game/world/GameData.h"
#include "game/world/MissionFile.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

// A meeting file of the machines, made whole at once.
inline void Touch(const std::string& path) {
  std::ofstream(path + ".part") << "1";
  std::filesystem::rename(path + ".part", path);
}

// From the splash through the login screen (the saved name, the typed password) into an
// idle lobby room.
inline void ToIdleLobbyRoom(ScreenScript* s) {
  ToLobbyRoom(s);
  s->Until([] { return Lobby::GetUpdateStatus() == Lobby::kNotUpdating && Lobby::TakeSnapshot().haveOwnRecord; },
           "the room idle");
  s->Wait(5);
}

// The built game data with three records more: "Paper Core" (a critical component of health
// 1 that saves one component of a lost ship, at half its price), "Paper" (a Drone with it as
// its core and nothing else on its front) and the award "Survivor", earned by every ship. A
// hit on the front strikes a random component of that side: with the core alone there, the
// first ram always destroys the Paper, whatever the match's seed (with the Drone's missile
// rack beside it, the rack took the hit for about one seed in seven and the match stayed
// open).
inline std::vector<uint8_t> MatchGameData() {
  using GameData::FieldOf;
  FileSys::File in;
  if (!in.Open(VQ_GAME_DIR "/GameData.dat", FileSys::File::kRead, false)) return {};
  std::vector<uint8_t> bytes(in.GetSize());
  bytes.resize(bytes.empty() ? 0 : in.ReadAll(bytes.data()));
  GameData::File file;
  std::string error;
  if (!GameData::Parse(bytes, &file, &error)) return {};
  GameData::Record core = file.components[22];
  core.SetText(FieldOf(GameData::kComponentLayout, "name"), "Paper Core");
  core.SetInt(FieldOf(GameData::kComponentLayout, "health"), 1);
  core.SetInt(FieldOf(GameData::kComponentLayout, "critical"), 1);
  core.SetInt(FieldOf(GameData::kComponentLayout, "componentsSaved"), 1);
  core.SetInt(FieldOf(GameData::kComponentLayout, "saveCostDivisor"), 1);
  file.components.push_back(core);
  GameData::Record paper = file.designs[8];
  paper.SetText(FieldOf(GameData::kDesignLayout, "name"), "Paper");
  const GameData::Field& components = FieldOf(GameData::kDesignLayout, "components");
  paper.SetInt(components, int64_t(file.components.size() - 1), 0);
  for (int slot = 1; slot < 10; ++slot) paper.SetInt(components, -1, slot);
  file.designs.push_back(paper);
  GameData::Record award(GameData::kAwardLayout);
  award.SetText(FieldOf(GameData::kAwardLayout, "name"), "Survivor");
  award.SetInt(FieldOf(GameData::kAwardLayout, "money"), 60);
  award.SetInt(FieldOf(GameData::kAwardLayout, "experience"), 30);
  file.awards.push_back(award);
  if (!GameData::Validate(file, &error)) return {};
  return GameData::Write(file);
}

// Pairs of one-ship squads, each pair on a spot of its own: a Station of GREEN and a Paper of
// RED, face to face. They touch at the first step; each Station's ram destroys its Paper and
// GREEN has won. The later squads of each team are linked to its first, so that the player
// who takes the first owns them all. Each kill may give the killer an item (a third of them
// do): with 24 kills, a match without one would come once in some twenty thousand. One small
// asteroid field far away keeps the random ones away.
constexpr int kPairs = 24;
inline std::vector<uint8_t> MatchMission() {
  MissionFile::Mission m;
  for (int pair = 0; pair < kPairs; ++pair) {
    for (int i = 0; i < 2; ++i) {
      MissionFile::SquadRecord q;
      q.position = Math::Vector3(-880.0f + float(pair % 12) * 160.0f, float(pair / 12) * 400.0f - 200.0f + float(i) * 8.0f,
                                 0.0f);
      q.facing = Math::Vector3(0.0f, i == 0 ? 1.0f : -1.0f, 0.0f);
      q.shipCount = 1;
      const std::string type = i == 0 ? "Station" : "Paper";
      std::copy(type.begin(), type.end(), q.shipTypes[0].begin());
      q.team = i;
      q.link = pair == 0 ? -1 : i;
      m.squads.push_back(q);
    }
  }
  MissionFile::AsteroidFieldRecord field;
  field.centre = Math::Vector3(900.0f, 900.0f, 0.0f);
  field.radius = 10.0f;
  m.asteroidFields.push_back(field);
  std::vector<uint8_t> bytes;
  std::string error;
  return MissionFile::Write(m, bytes, &error) ? bytes : std::vector<uint8_t>{};
}

// ADVANCE, pressed again every so often while this machine's plan is still its own.
inline void HandOverThePlan(ScreenScript* s) {
  s->Until(Planning, "planning");
  auto pass = std::make_shared<int>(0);
  s->Until(
      [pass] {
        const bool mine = Match::PlanningPhaseNow();
        if (*pass == 0 && !(mine && Planning())) return true;
        const int step = (*pass)++;
        if (step == 0) Platform::PushMouseMotion(722, 438);
        if (step == 3) Platform::PushMouseButton(0, true, 722, 438);
        if (step == 6) Platform::PushMouseButton(0, false, 722, 438);
        if (step == 60) *pass = 0;
        return false;
      },
      "the plan handed over");
}

// One machine of a lobby test, in this process: the game in a folder of its own over the built
// game's, logged in to the lobby at `lobby` as `player` (its password typed on the login screen),
// with the match's game data when `matchData`. Its script starts from the splash into an idle
// lobby room; the test adds its own steps, then plays it. Screenshots: `shots`-*.bmp.
class LobbyMachine {
 public:
  LobbyMachine(const std::string& player, const std::string& lobby, bool matchData, const std::string& shots) {
    LinkGameFolder(dir_.path());
    if (matchData) {
      const std::vector<uint8_t> data = MatchGameData();
      EXPECT_FALSE(data.empty());
      std::filesystem::remove(dir_.File("GameData.dat"));
      if (!dir_.Write("GameData.dat", std::vector<unsigned char>(data.begin(), data.end()))) return;
    }
    const std::vector<uint8_t> saved = LobbyLogin::EncodeLogin(player.c_str(), 0, "");
    if (!dir_.Write("LoginData.dat", std::vector<unsigned char>(saved.begin(), saved.end()))) return;
    in_ = std::make_unique<InDirectory>(dir_.path());
    setenv("VQ_LOBBY", lobby.c_str(), 1);
    setenv("VQ_MSGBOX", "log", 1);
    setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
    script_ = new ScreenScript(shots);
    ToIdleLobbyRoom(script_);
  }
  LobbyMachine(const LobbyMachine&) = delete;
  LobbyMachine& operator=(const LobbyMachine&) = delete;

  // The folder made and entered, the script begun.
  bool Ok() const { return script_ != nullptr; }
  ScreenScript* Script() const { return script_; }
  const TempDir& Folder() const { return dir_; }

  // Runs the game through the script; true when it ran to its end and every check held.
  bool Play() {
    auto finished = std::make_shared<bool>(false);
    script_->Do([finished] { *finished = true; });
    const int status = Game::WinMain();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(*finished);
    return *finished && status == 0 && !::testing::Test::HasFailure();
  }

 private:
  TempDir dir_;
  std::unique_ptr<InDirectory> in_;
  ScreenScript* script_ = nullptr;  // a kernel task: the kernel owns it
};
