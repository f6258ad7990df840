// The road into a match, driven through the real game's screens by injected input: splash,
// main menu, options (its name box), solo wait room, mission browser, squad picker, match
// settings and the start into the battlefield view. Screenshots of each step are kept beside the build as
// RoadToMatch-*.bmp.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "ScreenScript.h"
#include "engine/core/Kernel.h"
#include "engine/services/gui/GuiSet.h"
#include "game/ai/AI.h"
#include "game/main/Game.h"
#include "game/world/PlayerTable.h"
#include "game/screens/MapPreview.h"
#include "game/screens/WaitRoom.h"
#include "game/world/MissionFile.h"
#include "game/world/WorldTables.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

// The wait room's rectangles (content/gui/WaitRoom.rects): button centres.
constexpr int kStart[2] = {590, 310}, kLoad[2] = {710, 310};
constexpr int kEndType[2] = {590, 360}, kFps[2] = {710, 360};
constexpr int kDifficulty[2] = {590, 400}, kEdits[2] = {710, 400};
constexpr int kSandbox[2] = {590, 440}, kCommander[2] = {710, 440};

// Any bluish frame pixel of a preview cell's top edge around x.
bool FrameAt(const ScreenScript& s, int x, int y) {
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      const uint8_t* p = s.At(x + dx, y + dy);
      if (p[2] > 90 && p[2] > p[0] + 40) return true;
    }
  return false;
}

TEST(RoadToMatch, SoloFromTheMainMenuIntoTheBattlefield) {
  const std::string shots = std::filesystem::current_path().string() + "/RoadToMatch";
  TempDir dir;
  LinkGameFolder(dir.path());
  // A damaged mission beside the authored ones: a count of three squads and no squads.
  ASSERT_TRUE(dir.Write("Broken.mis", {0, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3, 4, 5}));
  InDirectory in(dir.path());
  setenv("VQ_MSGBOX", "log", 1);
  setenv("VQ_INPUT_ALWAYS_ACTIVE", "1", 1);
  auto* s = new ScreenScript(shots);

  // Splash, then the main menu.
  s->Until([] { return Awake("Splash Screen") || Kernel::FindThread("Splash Screen") != nullptr; }, "the splash");
  s->Wait(5);
  s->Click(600, 420);
  s->Until([] { return Awake("MenuScreenThread"); }, "the main menu");
  s->Wait(30);
  s->Shot("01-menu");
  // Options: the name box opens on the name in use; emptied, it keeps that name.
  auto nameBox = [] { return GUI::theGuiSet->GetTextBox("LAN_NAME"); };
  auto toOptions = [s] {
    s->Click(400, 390);
    s->Until([] { return Awake("OptionsThread"); }, "the options screen");
    s->Wait(5);
  };
  auto emptyTheBox = [s] {
    s->Click(400, 260);
    for (int i = 0; i < 6; ++i) s->Key(0x0E);
  };
  toOptions();
  s->Do([nameBox] { ASSERT_NE(nameBox(), nullptr); EXPECT_STREQ(nameBox()->text, "Player"); });
  emptyTheBox();
  s->Do([nameBox] { EXPECT_STREQ(nameBox()->text, ""); });
  // The first click after typing only ends the editing: while the box has the focus it keeps
  // the input suspended for everything else, and it lets go of the focus at the press in its
  // own call, after the page's buttons ran; BACK never saw the press. The next click acts.
  s->Click(400, 330);
  s->Do([nameBox] {
    EXPECT_TRUE(Awake("OptionsThread"));
    EXPECT_EQ(nameBox()->focused, 0);
  });
  s->Click(400, 330);
  s->Until([] { return Awake("MenuScreenThread"); }, "back at the menu");
  s->Do([] { EXPECT_STREQ(Match::LocalPlayerName, "Player"); });
  // A new name, taken from the options page when BACK is clicked.
  s->Wait(5);
  toOptions();
  emptyTheBox();
  s->Type("Zed");
  s->Shot("02-options");
  s->Click(700, 520);
  s->Click(400, 330);
  s->Until([] { return Awake("MenuScreenThread"); }, "back at the menu");
  s->Do([] { EXPECT_STREQ(Match::LocalPlayerName, "Zed"); });
  // SOLO into the wait room.
  s->Wait(5);
  s->Click(400, 190);
  s->Until([] { return Awake("WaitRoomThread"); }, "the wait room");
  s->Wait(20);
  s->Shot("03-waitroom");
  s->Do([] {
    EXPECT_EQ(Match::NetworkModeNow(), 0);
    EXPECT_STREQ(Match::PlayerCopy(0).name, "Zed");
    EXPECT_EQ(Match::PlayersInTable(), 1);
    EXPECT_EQ(WaitRoom::TheWaitRoom->Layout().Count(), 16u);
  });

  // The mission browser: the authored missions of "Maps.arch" and the damaged one.
  s->Click(kLoad[0], kLoad[1]);
  s->Until([] { return Awake("MissionOpenThread"); }, "the mission browser");
  s->Move(780, 20);
  s->Wait(30);
  s->Shot("04-browser");
  s->Do([s] {
    const WaitRoom::MissionList& l = WaitRoom::Missions();
    ASSERT_EQ(l.count, 10);
    EXPECT_STREQ(l.names[0], "Broken.mis");
    EXPECT_EQ(l.lengths[0], 13);
    // The damaged file's cell shows its name but no preview; an authored one has its frame.
    EXPECT_FALSE(FrameAt(*s, 150, 50));
    EXPECT_TRUE(FrameAt(*s, 400, 50));
    EXPECT_TRUE(FrameAt(*s, 650, 300));
    int text = 0;
    for (int x = 100; x < 200; ++x) text += s->At(x, 34)[0] > 128 ? 1 : 0;
    EXPECT_GT(text, 5) << "the damaged file's name";
  });
  // Paging: the last page shows the last six.
  s->Click(150, 568);
  s->Do([] { EXPECT_EQ(WaitRoom::Missions().firstShown, 4); });
  s->Move(780, 20);
  s->Wait(5);
  s->Shot("05-browser-next");
  s->Click(50, 568);
  s->Do([] { EXPECT_EQ(WaitRoom::Missions().firstShown, 0); });
  // A press selects at once; Open loads it and the wait room comes back.
  s->Click(400, 150);
  s->Do([] { EXPECT_EQ(WaitRoom::Missions().selected, 1); });
  s->Click(400, 575);
  s->Until([] { return Awake("WaitRoomThread") && !Awake("MissionOpenThread"); }, "the wait room again");
  s->Do([] {
    const WaitRoom::MissionList& l = WaitRoom::Missions();
    MissionFile::Mission m;
    std::string error;
    ASSERT_TRUE(MissionFile::Read(l.contents[1], size_t(l.lengths[1]), m, &error)) << error;
    EXPECT_EQ(Mission::SquadCount, int32_t(m.squads.size()));
    EXPECT_EQ(Mission::GameType, m.gameType);
    EXPECT_EQ(Mission::Squads[0].position.x, m.squads[0].position.x);
  });
  s->Wait(10);
  s->Shot("06-mission-loaded");

  // The squad picker from the minimap; a click on a free squad takes it.
  auto squad = std::make_shared<int>(-1);
  auto point = std::make_shared<std::pair<int, int>>();
  s->Click(655, 145);
  s->Until([] { return Awake("SquadPicker"); }, "the squad picker");
  s->Do([squad, point] {
    for (int32_t i = 0; i < Mission::SquadCount && *squad < 0; ++i) {
      const Mission::SquadRecord& q = Mission::Squads[i];
      const int x = int(200 + (q.position.x + 1000) * 0.3f), y = int((q.position.y + 1000) * 0.3f);
      if (MapPreview::PickSquad(float(x - 200), float(y), 600, 600) == i) {
        *squad = i;
        *point = {x, y};
      }
    }
    ASSERT_GE(*squad, 0) << "no squad can be picked";
  });
  s->Wait(10);
  s->Shot("07-picker");
  s->ClickAt(point);
  s->Until([] { return Awake("WaitRoomThread") && !Awake("SquadPicker"); }, "the squad taken");
  s->Do([squad] { EXPECT_EQ(int(Match::PlayerCopy(0).squad), *squad); });
  s->Wait(10);
  s->Shot("08-squad");

  // Each settings button's value cycle.
  for (int expected : {60, 80, 100, 10}) {
    s->Click(kFps[0], kFps[1]);
    s->Do([expected] { EXPECT_EQ(int(Match::Settings.frameRate), expected); });
  }
  for (float expected : {90.0f, 80.0f}) {
    s->Click(kDifficulty[0], kDifficulty[1]);
    s->Do([expected] {
      EXPECT_EQ(AI::Difficulty, expected);
      EXPECT_EQ(Match::Settings.difficulty, expected);
    });
  }
  for (int expected : {1, 2, 0}) {
    s->Click(kEndType[0], kEndType[1]);
    s->Do([expected] { EXPECT_EQ(int(Match::Settings.endType), expected); });
  }
  for (int expected : {0, 1}) {
    s->Click(kEdits[0], kEdits[1]);
    s->Do([expected] { EXPECT_EQ(int(Match::Settings.squadEdits), expected); });
  }
  // The mission's script makes its match a sandbox whatever the setting: the sandbox button
  // shows it on and takes no click.
  s->Do([] {
    EXPECT_TRUE(WaitRoom::ScriptMakesSandbox());
    char label[64];
    EXPECT_STREQ(WaitRoom::SettingLabel(WaitRoom::Setting::kSandbox, label, sizeof label), "Sandbox: On");
  });
  for (int expected : {1, 0}) {
    s->Click(kSandbox[0], kSandbox[1]);
    s->Do([] { EXPECT_EQ(int(Match::Settings.sandbox), 0); });
    s->Click(kCommander[0], kCommander[1]);
    s->Do([expected] { EXPECT_EQ(int(Match::Settings.commander), expected); });
  }
  s->Wait(5);
  s->Shot("09-settings");

  // START into the battlefield view.
  s->Click(kStart[0], kStart[1]);
  s->Until([] { return Awake("RenderGameThread"); }, "the battlefield view");
  s->Do([] {
    EXPECT_TRUE(WaitRoom::TheWaitRoom->IsSleeping());
    EXPECT_EQ(Match::TurnCounter, 1);
  });
  s->Wait(20);
  s->Shot("10-battlefield");
  auto finished = std::make_shared<bool>(false);
  s->Do([finished] { *finished = true; });

  ASSERT_EQ(Game::WinMain(), 0);
  EXPECT_TRUE(*finished);
}

}  // namespace
