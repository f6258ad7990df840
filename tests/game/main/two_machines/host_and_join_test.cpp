// Two game processes, each in its own working folder, meet through the screens alone: one
// hosts from the main menu, the other joins at the typed address, both reach one wait room
// and chat both ways; the client cannot change the match settings. A second pair meets in a
// running match: the joiner is caught up through its wait room, reaches the battlefield and
// plays the next turn in step with the host. A third pair starts a match together, and the
// host hangs up in it: the client lands on the statistics screen, which says that the host
// left. Screenshots: HostAndJoin-*.bmp, CatchUp-*.bmp, HostLeft-*.bmp.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "engine/core/Kernel.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/GuiSet.h"
#include "game/ai/AI.h"
#include "game/main/Game.h"
#include "game/main/MachinePair.h"
#include "game/main/ScreenScript.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/StatsScreen.h"
#include "game/screens/WaitRoom.h"
#include "game/world/GameThread.h"
#include "game/world/WorldHash.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

bool ChatHas(const char* text) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (const Match::ChatLine& line : Match::ChatLines)
    if (std::strstr(line.text, text) != nullptr) return true;
  return false;
}

void Touch(const std::string& path, const std::string& text = "1") {
  std::ofstream(path + ".part") << text;
  std::filesystem::rename(path + ".part", path);
}

// The settings as they travel, and the computer players' difficulty the buttons also set.
std::array<uint8_t, Match::GameSettings::kBytes + sizeof(float)> SettingsNow() {
  std::array<uint8_t, Match::GameSettings::kBytes + sizeof(float)> bytes{};
  Match::Settings.Write(bytes.data());
  std::memcpy(bytes.data() + Match::GameSettings::kBytes, &AI::Difficulty, sizeof(float));
  return bytes;
}

// The wait room's six settings buttons (content/gui/WaitRoom.rects), by their left edge and
// centre line.
constexpr int kSettingButtons[6][2] = {{540, 360}, {660, 360}, {540, 400}, {660, 400}, {540, 440}, {660, 440}};

// How many pixels of the button's fill left of its label are in the enabled skin's blue
// rather than the disabled skin's grey.
int BlueFill(const ScreenScript& s, int left, int centre) {
  int blue = 0;
  for (int y = centre - 5; y <= centre + 5; ++y)
    for (int x = left + 4; x < left + 12; ++x) {
      const uint8_t* p = s.At(x, y);
      blue += p[2] - p[0] >= 24 ? 1 : 0;
    }
  return blue;
}

// The splash, then the main menu with a name of the player's own. On a busy machine the
// splash may have run out its time before the script's first step: the click then lands on
// an empty part of the menu.
void ToMainMenu(ScreenScript* s, const char* name) {
  s->Until([] { return Kernel::FindThread("Splash Screen") != nullptr || Awake("MenuScreenThread"); }, "the splash");
  s->Wait(5);
  s->Click(600, 420);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu");
  s->Do([name] { std::snprintf(Match::LocalPlayerName, sizeof Match::LocalPlayerName, "%s", name); });
  s->Wait(10);
}

// The chat line typed into the wait room and sent with Enter.
void Say(ScreenScript* s, const char* text) {
  s->Type(text);
  s->Key(28);
}

// One machine of a pair, as a player starts the game: in a folder of its own that holds the
// built game's data, message boxes logged, input taken without the window's focus, its screen
// script's steps given by `steps`; true when the script ran to its end, the game ended well and
// every check held.
bool RunScripted(bool host, const std::string& shots, const std::function<void(ScreenScript*)>& steps) {
  TempDir dir;
  LinkGameFolder(dir.path());
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots + (host ? "-host" : "-client"));
  auto finished = std::make_shared<bool>(false);
  steps(s);
  s->Do([finished] { *finished = true; });
  const int status = Game::WinMain();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(*finished);
  return *finished && status == 0 && !::testing::Test::HasFailure();
}

// One machine's whole run; true when every check of the script held.
bool RunMachine(bool host, const std::string& shots, const std::string& meeting) {
  return RunScripted(host, shots, [&](ScreenScript* s) {
    if (host) {
      ToMainMenu(s, "Hosting");
      s->Click(400, 240);
      s->Until([] { return Awake("WaitRoomThread"); }, "the host's wait room");
      auto before = std::make_shared<std::array<uint8_t, Match::GameSettings::kBytes + sizeof(float)>>();
      s->Do([meeting, before] {
        *before = SettingsNow();
        Touch(meeting + "/hosting");
      });
      s->Until([] { return Match::PlayersInTable() == 2; }, "the client joined");
      s->Until([] { return ChatHas("hello from the client"); }, "the client's chat line");
      s->Wait(10);
      Say(s, "hello from the host");
      s->Until([meeting] { return std::filesystem::exists(meeting + "/client-heard"); }, "the client heard");
      s->Wait(10);
      s->Shot("waitroom");
      s->Do([before] {
        // The client's clicks on the settings came before its chat line: none changed these.
        EXPECT_EQ(SettingsNow(), *before);
        EXPECT_EQ(Match::NetworkModeNow(), 2);
        EXPECT_STREQ(Match::PlayerCopy(0).name, "Hosting");
        EXPECT_STREQ(Match::PlayerCopy(1).name, "Joining");
      });
      // The client stays seated until the host has read its table (a leave frees the seat).
      s->Do([meeting] { Touch(meeting + "/host-checked"); });
      s->Until([meeting] { return std::filesystem::exists(meeting + "/client-done"); }, "the client done");
    } else {
      ToMainMenu(s, "Joining");
      s->Until([meeting] { return std::filesystem::exists(meeting + "/hosting"); }, "the host hosting");
      // IP_BOX holds the loopback address from the GUI file.
      s->Click(400, 290);
      s->Until([] { return Awake("WaitRoomThread"); }, "the client's wait room");
      s->Until([] { return Match::PlayersInTable() == 2 && Match::LocalPlayer == 1; },
          "the player table from the host");
      s->Wait(10);
      // The settings are the host's: each button is drawn disabled and a click changes nothing.
      auto before = std::make_shared<std::array<uint8_t, Match::GameSettings::kBytes + sizeof(float)>>();
      s->Do([before] { *before = SettingsNow(); });
      s->Move(400, 100);
      s->Wait(5);
      s->Shot("settings");
      s->Do([s] {
        for (const auto& b : kSettingButtons) EXPECT_LT(BlueFill(*s, b[0], b[1]), 10) << "the button at " << b[0]
            << "," << b[1];
        EXPECT_GT(BlueFill(*s, 540, 310), 60) << "the enabled Ready button";
      });
      for (const auto& b : kSettingButtons) s->Click(b[0] + 50, b[1]);
      s->Wait(5);
      s->Do([before] { EXPECT_EQ(SettingsNow(), *before); });
      Say(s, "hello from the client");
      s->Until([] { return ChatHas("hello from the host"); }, "the host's chat line");
      s->Do([meeting] { Touch(meeting + "/client-heard"); });
      s->Wait(10);
      s->Shot("waitroom");
      s->Do([] {
        EXPECT_EQ(Match::NetworkModeNow(), 1);
        EXPECT_TRUE(ChatHas("Hosting : hello from the host"));
        EXPECT_TRUE(ChatHas("Joining : hello from the client"));
      });
      s->Until([meeting] { return std::filesystem::exists(meeting + "/host-checked"); }, "the host's checks");
      s->Do([meeting] { Touch(meeting + "/client-done"); });
    }
  });
}

// Ends this machine's plan with ADVANCE and waits for the turn to be played and the next
// one's planning to begin. The button takes no press while the start countdown runs, so it
// is pressed again every so often while the plan is still this machine's to hand over.
void Advance(ScreenScript* s, const char* what) {
  auto turn = std::make_shared<int32_t>(0);
  auto pass = std::make_shared<int>(0);
  s->Until(Planning, std::string("planning before ") + what);
  s->Do([turn] { *turn = Match::TurnCounter; });
  s->Until(
      [turn, pass] {
        if (Match::TurnCounter == *turn + 1 && Planning()) return true;
        const bool handedOver = !Match::PlanningPhaseNow();
        // A press once begun is always let go of.
        if (*pass == 0 && (handedOver || !Planning())) return false;
        const int step = (*pass)++;
        if (step == 0) Platform::PushMouseMotion(600, 300);
        if (step == 3) Platform::PushMouseMotion(722, 438);
        if (step == 6) Platform::PushMouseButton(0, true, 722, 438);
        if (step == 9) Platform::PushMouseButton(0, false, 722, 438);
        if (step == 60) *pass = 0;
        return false;
      },
      what);
}

// One machine of a match joined while running; true when every check of the script held.
// The host starts alone and plays a turn; the client joins from the main menu, its wait
// room plays the host's copy of the match, and its battlefield shows the running match at
// the host's turn; the turn after that needs both plans, and both machines end it in the
// same state.
bool RunCatchUpMachine(bool host, const std::string& shots, const std::string& meeting) {
  return RunScripted(host, shots, [&](ScreenScript* s) {
    auto writeHash = [meeting, host] {
      char line[64];
      std::snprintf(line, sizeof line, "%d %016" PRIx64, int(Match::TurnCounter), World::StateHash());
      Touch(meeting + (host ? "/host-hash" : "/client-hash"), line);
    };
    if (host) {
      ToMainMenu(s, "Hosting");
      ClickUntil(s, 400, 240, [] { return Awake("WaitRoomThread"); }, "the host's wait room");
      s->Wait(10);
      // Start Game, alone.
      ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter == 1; },
          "the host's battlefield");
      Advance(s, "the host's first turn");
      s->Do([meeting] { Touch(meeting + "/playing", std::to_string(Match::TurnCounter)); });
      s->Until([] { return Match::PlayersInTable() == 2; }, "the client joined");
      s->Until([meeting] { return std::filesystem::exists(meeting + "/caught-up"); }, "the client caught up");
      Advance(s, "the join turn");
      Advance(s, "the turn after the join");
      s->Shot("battlefield");
      s->Do(writeHash);
      s->Until([meeting] { return std::filesystem::exists(meeting + "/client-hash"); }, "the client's turn");
    } else {
      ToMainMenu(s, "Joining");
      s->Until([meeting] { return std::filesystem::exists(meeting + "/playing"); }, "the host playing");
      ClickUntil(s, 400, 290, [] { return Awake("WaitRoomThread") || Awake("RenderGameThread"); },
          "the client's wait room");
      s->Until(
          [meeting] {
            return Awake("RenderGameThread") && WaitRoom::TheWaitRoom->IsSleeping() &&
                   !WaitRoom::TheWaitRoom->IsReplayStartPending() && Match::ReplayPlayback == 0 &&
                   !Match::AwaitingTurnPhase() && Match::TurnCounter == std::stoi(ReadBytes(meeting + "/playing"));
          },
          "the client caught up on the battlefield");
      s->Wait(10);
      s->Shot("caught-up");
      s->Do([meeting] {
        EXPECT_EQ(Match::NetworkModeNow(), 1);
        EXPECT_EQ(Match::PlayersInTable(), 2);
        EXPECT_EQ(Match::LocalPlayer, 1);
        Touch(meeting + "/caught-up");
      });
      // The turn it joined in was handed over for it with the host's phase; the next one is
      // planned here and needs both machines' plans.
      s->Until([meeting] { return Match::TurnCounter == std::stoi(ReadBytes(meeting + "/playing")) + 1; },
          "the join turn played");
      Advance(s, "the turn after the join");
      s->Do(writeHash);
      s->Until([meeting] { return std::filesystem::exists(meeting + "/host-hash"); }, "the host's turn");
    }
  });
}

// One machine of a match whose host hangs up: both meet in the wait room, the client gets
// ready and the host starts; once the client plans the first turn on its battlefield, the
// host quits the game. The client's match ends and its statistics screen says, under the
// list, in yellow, that the host left, by its name; the chat keeps its own line.
bool RunHostLeftMachine(bool host, const std::string& shots, const std::string& meeting) {
  return RunScripted(host, shots, [&](ScreenScript* s) {
    if (host) {
      ToMainMenu(s, "Hosting");
      ClickUntil(s, 400, 240, [] { return Awake("WaitRoomThread"); }, "the host's wait room");
      s->Do([meeting] { Touch(meeting + "/hosting"); });
      s->Until([] { return Match::PlayersInTable() == 2 && Match::WaitFlagOf(1) == 1; }, "the client joined and ready");
      s->Wait(10);
      // Start Game.
      ClickUntil(s, 590, 310, [] { return Awake("RenderGameThread") && Match::TurnCounter == 1; },
          "the host's battlefield");
      s->Until([meeting] { return std::filesystem::exists(meeting + "/client-playing"); }, "the client playing");
      // The script's end quits the game: its link to the client ends with it.
    } else {
      ToMainMenu(s, "Joining");
      s->Until([meeting] { return std::filesystem::exists(meeting + "/hosting"); }, "the host hosting");
      ClickUntil(s, 400, 290, [] { return Awake("WaitRoomThread"); }, "the client's wait room");
      s->Until([] { return Match::PlayersInTable() == 2 && Match::LocalPlayer == 1; },
          "the player table from the host");
      s->Wait(10);
      // Ready: clicked again only while this player is not ready (nor in the match).
      ClickUntil(s, 540, 310, [] { return Match::WaitFlagOf(Match::LocalPlayer) != 0; }, "the client ready");
      s->Until([] { return Awake("RenderGameThread") && Match::TurnCounter == 1 && Planning(); },
          "the client's battlefield");
      s->Do([meeting] { Touch(meeting + "/client-playing"); });
      s->Until([] { return Awake("StatsThread") && !Match::HostLinkEnd().empty(); },
          "the statistics screen after the host left");
      s->Wait(10);
      s->Shot("stats");
      s->Do([s] {
        const char* const kSaid = "The host Hosting has left: the link to it has ended.";
        EXPECT_EQ(Match::HostLinkEnd(), kSaid);
        EXPECT_TRUE(ChatHas("Joining : was disconnected"));
        // The line's yellow pixels run from its left edge as far as the font draws those words.
        auto yellow = [](const uint8_t* p) { return p[0] > 150 && p[1] > 150 && p[2] < 80; };
        int left = 800, right = -1;
        for (int y = int(Stats::kLinkEndY); y < 600; ++y)
          for (int x = 0; x < 800; ++x)
            if (yellow(s->At(x, y))) left = std::min(left, x), right = std::max(right, x);
        ASSERT_NE(Screens::Font(), nullptr);
        const float width = Screens::Font()->TextWidthOfLine(1.0f, kSaid);
        EXPECT_NEAR(left, 10, 3);
        EXPECT_NEAR(right, 10 + width, 6);
        // Nothing yellow above it: the list and the buttons are as they were.
        int above = 0;
        for (int y = 0; y < int(Stats::kLinkEndY) - 2; ++y)
          for (int x = 0; x < 800; ++x) above += yellow(s->At(x, y)) ? 1 : 0;
        EXPECT_EQ(above, 0);
      });
    }
  });
}

TEST(HostAndJoin, TwoGamesMeetInOneWaitRoomAndChatBothWays) {
  const std::string shots = std::filesystem::current_path().string() + "/HostAndJoin";
  TempDir meeting;
  RunMachinePair([&](bool host) { return RunMachine(host, shots, meeting.path()); });
}

TEST(HostAndJoin, AJoinerOfARunningMatchIsCaughtUpAndPlaysTheNextTurnInStep) {
  const std::string shots = std::filesystem::current_path().string() + "/CatchUp";
  TempDir meeting;
  RunMachinePair([&](bool host) { return RunCatchUpMachine(host, shots, meeting.path()); });
  const std::string hostHash = ReadBytes(meeting.path() + "/host-hash");
  EXPECT_FALSE(hostHash.empty());
  EXPECT_EQ(ReadBytes(meeting.path() + "/client-hash"), hostHash) << "turn and state hash after the join";
}

TEST(HostAndJoin, AClientWhoseHostHangsUpInTheMatchIsToldOnItsStatisticsScreen) {
  const std::string shots = std::filesystem::current_path().string() + "/HostLeft";
  TempDir meeting;
  RunMachinePair([&](bool host) { return RunHostLeftMachine(host, shots, meeting.path()); });
}

}  // namespace
