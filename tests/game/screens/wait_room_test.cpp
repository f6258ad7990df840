#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/gfx/GfxEngine.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/WaitRoom.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Skin.h"
#include "game/world/MissionLoad.h"
#include "support/BackBuffer.h"
#include "support/InputFrames.h"
#include "support/TempDir.h"

namespace {

// The wait room awake in the kernel's passes with the game's layout, in a folder of its own.
class WaitRoomTest : public ::testing::Test {
 protected:
  class Menu : public Kernel::Thread {
   public:
    Menu() : Kernel::Thread("MenuScreenThread", 40, false) {}
    void Run() override {}
  };

  void SetUp() override {
    ASSERT_TRUE(frames_.ok());
    new Gfx::GfxEngine();
    std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/Buttons", dir_.File("Buttons"));
    Screens::art.wideButton = GUI::AddButtonSkin(100, 32, "Buttons\\100WideNorm.bmp", "Buttons\\100WideHover.bmp",
                                                 "Buttons\\100WideNo.bmp", "Buttons\\100WidePress.bmp");
    std::filesystem::create_directory(dir_.File("GUIs"));
    std::filesystem::copy_file(std::string(VQ_GAME_DIR) + "/GUIs/WaitRoom.txt", dir_.File("GUIs/WaitRoom.txt"));
    Match::InitPlayerTable();
    Match::SetNetworkMode(0);
    Match::LocalPlayer = 0;
    std::snprintf(Match::LocalPlayerName, sizeof Match::LocalPlayerName, "Zed");
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      std::snprintf(Match::Player(0).name, sizeof Match::Player(0).name, "Zed");
    }
    {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::Player(0).pilotsLeft = 5;
    }
    menu_ = new Menu();
    menu_->Sleep(-1);
    room_ = new WaitRoomThread();
    room_->Sleep(-1);
    Frame();
    room_->Wake();
    Frame();
  }
  void TearDown() override {
    WaitRoom::TheWaitRoom = nullptr;
    // The dissolve's copy of the screen and the button's skin are textures of this case's
    // window: they go with it. A skin left behind names textures that a later case's window
    // hands to its own art, and freeing them there frees that art.
    Backdrop::FreeTextures();
    GUI::RemoveButtonSkin(Screens::art.wideButton);
  }

  // One pass with a frame of the given milliseconds on the frame timer.
  void Frame(uint32_t ms = 16) { frames_.Frame(ms); }
  void Key(int scanCode, bool down) {
    Platform::PushKeyEvent(scanCode, down);
    Frame();
  }

  TempDir dir_{TempDir::kEnter};
  InputFrames frames_;
  Menu* menu_ = nullptr;
  WaitRoomThread* room_ = nullptr;
};

TEST_F(WaitRoomTest, ChatLinesAreSentWithEnterAndStatsLinesStayHere) {
  Platform::PushTextEvent("hello");
  Frame();
  EXPECT_STREQ(room_->ChatEntry(), "hello");
  Key(0x1C, true);
  Key(0x1C, false);
  EXPECT_STREQ(room_->ChatEntry(), "");
  EXPECT_STREQ(Match::ChatLines[0].text, "Zed : hello");
  Platform::PushTextEvent("\\stats kills");
  Frame();
  Key(0x1C, true);
  Key(0x1C, false);
  EXPECT_STREQ(Match::ChatLines[0].text, "Zed : \\stats kills");
  EXPECT_EQ(Match::BytesSent(), 0u);
}

// A held Backspace deletes one character at once, none for 0.6 s, then one a frame at most
// every 0.05 s.
TEST_F(WaitRoomTest, HeldBackspaceRepeatsAfterAPause) {
  Platform::PushTextEvent("abcdefghij");
  Frame();
  Key(0x0E, true);
  EXPECT_EQ(std::strlen(room_->ChatEntry()), 9u);
  for (int i = 0; i < 5; ++i) Frame(100);
  EXPECT_EQ(std::strlen(room_->ChatEntry()), 9u);
  for (int i = 0; i < 20; ++i) Frame(20);  // 0.9 s held in all
  const size_t held = std::strlen(room_->ChatEntry());
  EXPECT_LT(held, 8u);
  EXPECT_GE(held, 3u);
  Key(0x0E, false);
  Key(0x0E, true);  // a new press deletes at once again
  EXPECT_EQ(std::strlen(room_->ChatEntry()), held - 1);
  Key(0x0E, false);
}

// A line of 250 characters typed in pieces is taken whole: the entry box shows its end, up to
// the box's right edge and not past it. Typed on past what a chat message carries, the line
// keeps 255 characters and says it is full, in the box; Enter sends them all (the player's own
// line holds them after the name). The box once kept what fitted one row after the name and
// dropped the rest unseen.
TEST_F(WaitRoomTest, ALongTypedLineIsTakenWholeAndAFullOneSaysSo) {
  std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/Misc", dir_.File("Misc"));
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  GUI::SetDefaultFonts(&font, &font);
  for (int i = 0; i < 20 && Backdrop::DissolveTimer() > 0.0f; ++i) Frame(50);
  const GUI::gRect* box = room_->Layout().FindByName("ChatEntry");
  ASSERT_NE(box, nullptr);
  const int x0 = int(box->corner0.x), x1 = int(box->corner1.x), y0 = int(box->corner0.y), y1 = int(box->corner1.y);
  const auto white = [](const uint8_t* p) { return p[0] > 200 && p[1] > 200 && p[2] > 200; };
  const auto fullSign = [](const uint8_t* p) { return p[0] > 200 && p[1] > 70 && p[1] < 160 && p[2] > 30 && p[2] < 120; };
  // The rightmost column within the box's rows where the line drew white.
  const auto rightmost = [&](const Shot& shot) {
    for (int x = 799; x >= 0; --x)
      if (shot.Count(x, y0 + 1, x + 1, y1, white) > 0) return x;
    return -1;
  };
  Frame();
  const Shot empty;
  const int border = rightmost(empty);

  std::string text;
  for (int i = 0; text.size() < 247; ++i) text += "word" + std::to_string(i) + " ";
  text.resize(247);
  text += "END";
  for (size_t at = 0; at < text.size(); at += 9) {
    Platform::PushTextEvent(text.substr(at, 9).c_str());
    Frame();
  }
  EXPECT_EQ(std::string(room_->ChatEntry()), text);
  Frame();
  const Shot typed;
  std::string shown;
  for (size_t from = text.size(); from > 0; --from) {
    const std::string candidate = "..." + text.substr(from - 1);
    if (font.TextWidthOfLine(1.0f, candidate.c_str()) > float(x1 - x0)) break;
    shown = candidate;
  }
  ASSERT_LT(shown.size(), text.size());
  int right = -1;
  for (int x = x1; x >= x0 && right < 0; --x)
    if (typed.Count(x, y0 + 1, x + 1, y1, white) > empty.Count(x, y0 + 1, x + 1, y1, white)) right = x;
  EXPECT_NEAR(right, float(x0) + font.TextWidthOfLine(1.0f, shown.c_str()), 3.0f) << "the line's end, up to the box's edge";
  EXPECT_EQ(rightmost(typed), border) << "nothing past the box";
  EXPECT_EQ(typed.Count(0, 0, 800, 600, fullSign), empty.Count(0, 0, 800, 600, fullSign));

  Platform::PushTextEvent("123456789");
  Frame();
  Frame();
  const std::string kept = text + "12345";
  EXPECT_EQ(std::string(room_->ChatEntry()), kept);
  const Shot full;
  EXPECT_GT(full.Count(x0, y0, x1 + 1, y1, fullSign), 20) << "the line says it is full";
  EXPECT_EQ(full.Count(x1 + 1, y0, 800, y1, fullSign), 0) << "past the box";
  Key(0x1C, true);
  Key(0x1C, false);
  GUI::SetDefaultFonts(nullptr, nullptr);
  EXPECT_STREQ(room_->ChatEntry(), "");
  EXPECT_EQ(std::string(Match::ChatLines[0].text), "Zed : " + kept);
}

// Eleven players in one column of four rows: the arrows page by two.
TEST_F(WaitRoomTest, ThePlayerListScrollsByTwo) {
  Match::SetNetworkMode(2);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 11;
  }
  room_->Sleep(-1);
  room_->Wake();
  Frame();
  const WaitRoom::ListShape& l = WaitRoom::PlayerListShape();
  ASSERT_EQ(l.columns, 1);
  ASSERT_EQ(l.rows, 4);
  EXPECT_EQ(l.scroll, 0);
  const GUI::gRect* list = room_->Layout().FindByName("PlayerList");
  ASSERT_NE(list, nullptr);
  const int x = int(list->corner0.x) + 8, down = int(list->corner1.y) - 8, up = int(list->corner0.y) + 8;
  for (int expected : {2, 4, 6, 8, 8}) {
    frames_.Click(x, down);
    EXPECT_EQ(l.scroll, expected);
  }
  frames_.Click(x, up);
  EXPECT_EQ(l.scroll, 6);
  // Players leave: the list comes back as far as its last page needs, never past them.
  for (const auto& [players, scroll] : {std::pair{7, 4}, std::pair{3, 0}}) {
    {
      Kernel::MutexLock hold(Match::PlayerDataLock());
      Match::PlayerCount = int8_t(players);
    }
    Frame();
    EXPECT_EQ(l.scroll, scroll) << players << " players";
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
  }
  Match::SetNetworkMode(0);
}

// A mission the browser cannot load is told in the chat by its file's name and the reason,
// on lines that fit the chat box.
TEST_F(WaitRoomTest, ARefusedMissionIsToldByNameOnLinesThatFit) {
  std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/Misc", dir_.File("Misc"));
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  GUI::SetDefaultFonts(&font, &font);
  const std::string name = "A Mission With A Rather Long Name Of Its Own.mis";
  std::ofstream(dir_.File(name)) << "cut";
  std::string why;
  ASSERT_FALSE(Mission::Load(name.c_str(), &why));
  WaitRoom::LoadMission(name.c_str());
  GUI::SetDefaultFonts(nullptr, nullptr);
  const GUI::gRect* box = room_->Layout().FindByName("ChatShow");
  ASSERT_NE(box, nullptr);
  std::string told;
  int lines = 0;
  for (int i = Match::kChatLines - 1; i >= 0; --i) {
    const char* text = Match::ChatLines[i].text;
    if (text[0] == '\0') continue;
    ++lines;
    EXPECT_LE(font.TextWidthOfLine(1.0f, text), box->corner1.x - box->corner0.x) << text;
    told += told.empty() ? text : std::string(" ") + text;
  }
  EXPECT_GE(lines, 2);
  EXPECT_EQ(told, why);
  EXPECT_EQ(told.rfind(name + ": ", 0), 0u) << told;
}

// The longest line a peer may send, after the longest name, shows whole in the chat box: over
// as many rows as it takes, nothing past the box's right edge, its control bytes each one '?'.
TEST_F(WaitRoomTest, APeersLongestLineShowsWholeInTheChatBox) {
  std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/Misc", dir_.File("Misc"));
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  GUI::SetDefaultFonts(&font, &font);
  std::string text = "\x85\xe2\x80\xae";
  while (text.size() < size_t(Match::kChatTextBytes - 1)) text += "caf\xe9 au lait, ";
  text.resize(Match::kChatTextBytes - 1 - 4);
  text += " end";
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 2;
    Match::Player(1) = Match::Player(0);
    std::snprintf(Match::Player(1).name, sizeof Match::Player(1).name, "Beatrice Longfield");
  }
  for (int i = 0; i < 20 && Backdrop::DissolveTimer() > 0.0f; ++i) Frame(50);
  ASSERT_LE(Backdrop::DissolveTimer(), 0.0f);
  Match::ShowChatLine(1, text.c_str(), 1.0f, 0.0f, 1.0f);
  const std::string line = "Beatrice Longfield : ?\xe2?\xae" + text.substr(4);
  EXPECT_EQ(std::string(Match::ChatLines[0].text), line);
  Frame();
  const Shot shot;
  GUI::SetDefaultFonts(nullptr, nullptr);
  const GUI::gRect* box = room_->Layout().FindByName("ChatShow");
  ASSERT_NE(box, nullptr);
  auto magenta = [](const uint8_t* p) { return p[0] > 200 && p[1] < 60 && p[2] > 200; };
  // Rows: runs of scanlines holding the line's pixels.
  int rows = 0;
  bool inRow = false;
  for (int y = 0; y < 600; ++y) {
    const bool any = shot.Count(0, y, 800, y + 1, magenta) > 0;
    if (any && !inRow) ++rows;
    inRow = any;
  }
  EXPECT_EQ(shot.Count(0, 0, int(box->corner0.x), 600, magenta), 0) << "left of the chat box";
  EXPECT_EQ(shot.Count(int(box->corner1.x) + 1, 0, 800, 600, magenta), 0) << "past the chat box's right edge";
  EXPECT_EQ(shot.Count(0, 0, 800, int(box->corner0.y), magenta), 0) << "above the chat box";
  const std::vector<std::string> broken = font.BreakToWidth(1.0f, line.c_str(), box->corner1.x - box->corner0.x);
  EXPECT_GE(broken.size(), 3u);
  EXPECT_EQ(rows, int(broken.size()));
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
  }
}

// Each row of the player list is drawn in the colour of the squad its own player holds: the
// name and the ship count of the host's row in one team's colour, the second player's in the
// other's; a player without a squad in white, with no ship count.
TEST_F(WaitRoomTest, EachRowOfThePlayerListWearsItsOwnPlayersColour) {
  std::filesystem::create_directory_symlink(std::string(VQ_GAME_DIR) + "/Misc", dir_.File("Misc"));
  GUI::Font font("Misc\\Font.bmp", 0);
  ASSERT_TRUE(font.IsLoaded());
  GUI::SetDefaultFonts(&font, &font);
  // The default map: squad 0 GREEN, squad 1 RED, three ships each.
  ASSERT_GE(Mission::SquadCount, 2);
  ASSERT_EQ(Mission::Squads[0].team, 0);
  ASSERT_EQ(Mission::Squads[1].team, 1);
  Match::SetNetworkMode(2);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 3;
    Match::Player(0).squad = 1;
    Match::Player(1) = Match::Player(0);
    std::snprintf(Match::Player(1).name, sizeof Match::Player(1).name, "Ann");
    Match::Player(1).squad = 0;
    Match::Player(2) = Match::Player(1);
    std::snprintf(Match::Player(2).name, sizeof Match::Player(2).name, "Bo");
    Match::Player(2).squad = 255;
  }
  // Past the screen's opening dissolve.
  for (int i = 0; i < 20 && Backdrop::DissolveTimer() > 0.0f; ++i) Frame(50);
  ASSERT_LE(Backdrop::DissolveTimer(), 0.0f);
  Frame();
  const Shot shot;
  GUI::SetDefaultFonts(nullptr, nullptr);
  const GUI::gRect* list = room_->Layout().FindByName("PlayerList");
  ASSERT_NE(list, nullptr);
  auto red = [](const uint8_t* p) { return p[0] > 150 && p[1] < 60 && p[2] < 60; };
  auto green = [](const uint8_t* p) { return p[1] > 150 && p[0] < 60 && p[2] < 60; };
  auto white = [](const uint8_t* p) { return std::min({p[0], p[1], p[2]}) > 150; };
  const int x = int(list->corner0.x) + 20, y = int(list->corner0.y);
  const int ships = x + int(WaitRoom::kEntryShipsX), end = ships + 50;
  const struct {
    const char* row;
    std::function<bool(const uint8_t*)> own, other;
    bool shipCount;
  } rows[] = {{"the host's, RED", red, green, true}, {"the second player's, GREEN", green, red, true},
              {"the third player's, without a squad", white, red, false}};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(rows[r].row);
    const int top = y + 19 * r, bottom = top + 16;
    EXPECT_GT(shot.Count(x, top, ships - 8, bottom, rows[r].own), 30) << "the name";
    EXPECT_EQ(shot.Count(x, top, ships - 8, bottom, rows[r].other), 0) << "the name";
    EXPECT_EQ(shot.Count(ships, top, end, bottom, rows[r].own) > 20, rows[r].shipCount) << "the ship count";
    EXPECT_EQ(shot.Count(ships, top, end, bottom, rows[r].other), 0) << "the ship count";
  }
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
  }
  Match::SetNetworkMode(0);
}

TEST_F(WaitRoomTest, DisconnectReturnsToTheMainMenu) {
  const GUI::gRect* r = room_->Layout().FindByName("Disconnect");
  ASSERT_NE(r, nullptr);
  frames_.Click(int(r->GetCentre().x), int(r->GetCentre().y));
  Frame();
  EXPECT_TRUE(room_->IsSleeping());
  EXPECT_FALSE(menu_->IsSleeping());
}

}  // namespace
