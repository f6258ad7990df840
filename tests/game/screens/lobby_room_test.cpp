// The lobby room and its two side screens pass by pass on a test clock, logged in to the
// fixture lobby server: the chat entry's backspace repeat, the games list asked for every
// five seconds, the suggestions screen (Submit switched by the box, a stored suggestion read
// and written over, a suggestion longer than the box sent, Cancel) and the host screen's
// Cancel and player limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/GuiSet.h"
#include "engine/services/gui/Shape.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/gui/Tree.h"
#include "support/LobbyGame.h"
#include "game/lobby/LobbyHarness.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/HostThread.h"
#include "game/screens/LobbyRoom.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/SuggThread.h"
#include "support/BackBuffer.h"
#include "support/InputFrames.h"
#include "support/TempDir.h"

namespace {

// What the game sent to the lobby server, in order; each message also goes on to it.
std::mutex sentMutex;
std::vector<std::vector<uint8_t>> sent;

void SendAndRecord(const uint8_t* data, int32_t length) {
  {
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.emplace_back(data, data + length);
  }
  if (Network::Network* net = Network::Network::Instance()) net->SendToServer(data, length);
}

std::vector<std::vector<uint8_t>> Sent(uint8_t type) {
  std::lock_guard<std::mutex> lock(sentMutex);
  std::vector<std::vector<uint8_t>> out;
  for (const auto& m : sent)
    if (!m.empty() && m[0] == type) out.push_back(m);
  return out;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) s += {kDigits[b >> 4], kDigits[b & 15]};
  return s;
}

// A text of n characters whose every place is known: "0123456789" over and over.
std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) s.push_back(char('0' + i % 10));
  return s;
}

const std::string kLongStored = std::string(1500, 'x');

class LobbyScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frames_.ok());
    // The game's data, seen from a folder of the test's own.
    for (const auto& e : std::filesystem::directory_iterator(VQ_GAME_DIR)) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() == ".exe" || name == "Console.txt" || name == "LoginData.dat") continue;
      if (e.is_directory()) std::filesystem::create_directory_symlink(e.path(), dir_.File(name));
      else std::filesystem::create_symlink(e.path(), dir_.File(name));
    }
    new Gfx::GfxEngine();  // its task deletes it
    Frame();
    font_ = std::make_unique<GUI::Font>("Misc\\Font.bmp", 0);
    GUI::SetDefaultFonts(font_.get(), font_.get());
    Screens::art.wideButton = GUI::AddButtonSkin(100, 32, "Buttons\\100WideNorm.bmp", "Buttons\\100WideHover.bmp",
                                                 "Buttons\\100WideNo.bmp", "Buttons\\100WidePress.bmp");
    GUI::theGuiSet = new GUI::GuiSet();
    ASSERT_TRUE(GUI::theGuiSet->Load("GUIs\\VQDefault.gui"));

    Lobby::ResetTables();
    {
      std::lock_guard<std::mutex> lock(sentMutex);
      sent.clear();
    }
    LobbyTest::Calls hooks = LobbyTest::TestHooks();
    hooks.lobbyRoomAwake = &LobbyWait::RoomAwake;
    hooks.suggestionsOpen = &LobbyWait::SuggestionsOpen;
    hooks.addPastSuggestions = &LobbyWait::DeliverSuggestionList;
    hooks.showSuggestion = &LobbyWait::DeliverSuggestionText;
    hooks.sendToServer = &SendAndRecord;
    LobbyTest::Install(hooks);
    Network::Network::SetLobbyCallbacks(&Lobby::OnConnected, &Lobby::OnKicked, nullptr, &Lobby::OnLobbyMessage);
    ASSERT_GT(server_.Port(), 0);
    setenv("VQ_LOBBY", server_.Address().c_str(), 1);
    setenv("VQ_MSGBOX", "log", 0);
    net_ = std::make_unique<Network::Network>(0, 0.56f, "Tester");
    ASSERT_TRUE(Lobby::Login("Tester", "pw"));

    room_ = new LobbyWait::LobbyWaitThread();
    room_->Sleep(-1);
    Frame();
    room_->Wake();
    ASSERT_TRUE(Until([] {
      return Lobby::GetUpdateStatus() == Lobby::kNotUpdating && Lobby::TheUpdateList().Entries().empty() &&
             Lobby::TakeSnapshot().haveOwnRecord;
    }));
  }
  void TearDown() override {
    // The dissolve's copy of the screen is a texture of this case's window: it goes with it.
    Backdrop::FreeTextures();
    while (Kernel::Thread* task = Kernel::RunningHead()) {
      task->SetProtected(false);
      Kernel::RemoveThread(task);
    }
    net_.reset();
    delete GUI::theGuiSet;
    GUI::theGuiSet = nullptr;
    GUI::ClearButtonSkins();
    GUI::SetDefaultFonts(nullptr, nullptr);
  }

  // One pass with a frame of `ms` milliseconds on the frame timer.
  void Frame(uint32_t ms = 16) { frames_.Frame(ms); }
  bool Until(const std::function<bool()>& condition) { return WaitUntil(30, condition, [this] { Frame(); }); }
  void Click(int x, int y) {
    Platform::PushMouseMotion(x, y);
    Frame();
    frames_.Click(x, y);
    Frame();
  }
  // A focused text box keeps the other elements from the mouse: the first click elsewhere
  // only ends the typing.
  void Unfocus() { Click(790, 590); }
  static bool Awake(const char* name) {
    Kernel::Thread* t = Kernel::FindThread(name);
    return t != nullptr && !t->IsSleeping() && !t->ShouldRemove();
  }
  static LobbyWait::SuggThread* Suggestions() {
    return static_cast<LobbyWait::SuggThread*>(Kernel::FindThread("SuggThread"));
  }
  static std::vector<std::string> Titles() {
    std::vector<std::string> titles;
    Kernel::MutexLock lock(GUI::TreeMutex());
    if (LobbyWait::SuggThread* s = Suggestions())
      for (GUI::TreeItem* i = s->PastSuggestions()->root; i != nullptr; i = i->next) titles.push_back(i->text);
    return titles;
  }
  static std::string Box() {
    const char* text = GUI::theGuiSet->GetText("SUGG_BOX");
    return text != nullptr ? text : "<none>";
  }
  static std::string SubmitCaption() {
    const char* caption = GUI::theGuiSet->GetCaption("SUBMIT");
    return caption != nullptr ? caption : "<none>";
  }
  static bool SubmitEnabled() {
    const GUI::PageButton* b = GUI::theGuiSet->GetCheckBox("SUBMIT");
    return b != nullptr && b->enabled != 0;
  }
  // The room's buttons are centred on their layout rectangles.
  void OpenSuggestions() {
    Click(740, 496);
    ASSERT_TRUE(Until([] { return Awake("SuggThread"); }));
    EXPECT_FALSE(Awake("LobbyWaitThread"));
  }

  TempDir dir_{TempDir::kEnter};
  TempDir serverDir_;
  LobbyTest::FixtureServer server_{serverDir_.path(), R"({
    "accounts": {"Tester": {"password": "pw"}},
    "suggestions": [{"id": 4, "title": "More maps", "text": "Please add more maps"},
                    {"id": 9, "title": "Less lag", "text": ")" + kLongStored + R"("}]
  })"};
  InputFrames frames_;
  std::unique_ptr<GUI::Font> font_;
  std::unique_ptr<Network::Network> net_;
  LobbyWait::LobbyWaitThread* room_ = nullptr;
};

// One character goes at the press, the next 0.4 s later, then one every 0.03 s; held on an
// empty entry nothing happens, and after a release the next press removes one at once.
TEST_F(LobbyScreens, BackspaceRemovesOneThenPausesThenRepeats) {
  Platform::PushTextEvent("abc");
  Frame(10);
  ASSERT_EQ(room_->ChatEntry(), "abc");
  Platform::PushKeyEvent(0x0E, true);
  Frame(10);
  EXPECT_EQ(room_->ChatEntry(), "ab");
  int frames = 0;
  for (; room_->ChatEntry() == "ab" && frames < 100; ++frames) Frame(10);
  EXPECT_NEAR(frames, 40, 1) << "the pause is 0.4 s";
  EXPECT_EQ(room_->ChatEntry(), "a");
  frames = 0;
  for (; room_->ChatEntry() == "a" && frames < 100; ++frames) Frame(10);
  EXPECT_NEAR(frames, 3, 1) << "then one every 0.03 s";
  EXPECT_EQ(room_->ChatEntry(), "");
  for (int i = 0; i < 20; ++i) Frame(10);
  EXPECT_EQ(room_->ChatEntry(), "");
  Platform::PushKeyEvent(0x0E, false);
  Frame(10);
  Platform::PushTextEvent("xyz");
  Frame(10);
  Platform::PushKeyEvent(0x0E, true);
  Frame(10);
  EXPECT_EQ(room_->ChatEntry(), "xy");
  Platform::PushKeyEvent(0x0E, false);
  Frame(10);
}

// The games are asked for when the room wakes, then whenever five more seconds have passed.
TEST_F(LobbyScreens, TheGamesAreAskedForOnWakeAndEveryFiveSeconds) {
  room_->Sleep(-1);
  Frame(125);
  {
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.clear();
  }
  room_->Wake();
  EXPECT_EQ(Sent(8).size(), 1u);
  for (int round = 2; round <= 3; ++round) {
    for (int i = 0; i < 40; ++i) Frame(125);
    EXPECT_EQ(Sent(8).size(), size_t(round - 1)) << "not before five seconds have passed";
    Frame(125);
    EXPECT_EQ(Sent(8).size(), size_t(round));
  }
  EXPECT_EQ(Sent(8)[0], (std::vector<uint8_t>{8, 0}));
}

// The Suggestions button's label is "Suggestions" over "Comments": the ink of its first line
// is that word's, centred on the button (the line once ended in a backslash).
TEST_F(LobbyScreens, TheSuggestionsButtonReadsSuggestionsOverComments) {
  const GUI::gRect* r = room_->Layout().FindByName("Suggestions");
  ASSERT_NE(r, nullptr);
  const Math::Vector3 c = r->GetCentre();
  Platform::PushMouseMotion(790, 590);  // the pointer off the button
  Frame();
  Frame();
  const Shot shot;
  const int top = int(c.y - font_->TextHeight(1.0f)), bottom = int(c.y) - 1;
  int left = 800, right = -1;
  for (int y = top; y <= bottom; ++y)
    for (int x = int(r->corner0.x); x < int(r->corner1.x); ++x)
      if (std::min({shot.At(x, y)[0], shot.At(x, y)[1], shot.At(x, y)[2]}) > 200) left = std::min(left, x), right = std::max(right, x);
  ASSERT_GE(right, left) << "no label";
  // The ink of a line lies within its advance; a backslash after the word would add its own.
  const float word = font_->TextWidthOfLine(1.0f, "Suggestions");
  EXPECT_LE(float(right - left + 1), word);
  EXPECT_GE(float(right - left + 1), word - 4.0f);
  EXPECT_NEAR(float(left + right + 1) / 2.0f, c.x, 2.0f);
}

TEST_F(LobbyScreens, SuggestionsAreListedReadAndSent) {
  OpenSuggestions();
  // The list from the server, newest first; Submit stays off while the box is empty.
  ASSERT_TRUE(Until([] { return Titles().size() == 2; }));
  EXPECT_EQ(Titles(), (std::vector<std::string>{"Less lag", "More maps"}));
  Frame();
  EXPECT_EQ(Box(), "");
  EXPECT_EQ(SubmitCaption(), "Submit");
  EXPECT_FALSE(SubmitEnabled());

  // A stored suggestion longer than the box shows what the box holds; Submit reads "Write".
  Click(100, 86);
  ASSERT_TRUE(Until([] { return !Suggestions()->Writing(); }));
  EXPECT_EQ(Sent(18).back(), (std::vector<uint8_t>{18, 9, 0, 0, 0}));
  EXPECT_EQ(Box(), kLongStored.substr(0, 1023));
  EXPECT_EQ(SubmitCaption(), "Write");
  EXPECT_TRUE(SubmitEnabled());
  // Write empties the box and sends nothing.
  Click(520, 530);
  EXPECT_TRUE(Suggestions()->Writing());
  EXPECT_EQ(Box(), "");
  EXPECT_EQ(SubmitCaption(), "Submit");
  EXPECT_TRUE(Sent(12).empty());
  EXPECT_TRUE(Awake("SuggThread"));

  // Typing one character switches Submit on; the box takes 1,023 of 1,100 typed.
  Click(570, 280);
  Platform::PushTextEvent("a");
  Frame();
  Frame();
  EXPECT_TRUE(SubmitEnabled());
  const std::string typed = Digits(1100);
  // A text event carries at most 31 characters.
  for (size_t at = 1; at < typed.size(); at += 25) {
    Platform::PushTextEvent(typed.substr(at, 25).c_str());
    Frame();
  }
  ASSERT_EQ(Box().size(), 1023u);
  const std::string expected = "a" + typed.substr(1, 1022);
  EXPECT_EQ(Box(), expected);
  Unfocus();
  Click(520, 530);
  ASSERT_TRUE(Until([] { return Awake("LobbyWaitThread") && Kernel::FindThread("SuggThread") == nullptr; }));
  const std::string bytes = "\x0c" + expected;
  const std::vector<uint8_t> message(bytes.begin(), bytes.end());
  ASSERT_EQ(Sent(12).size(), 1u);
  EXPECT_EQ(Sent(12)[0], message);
  // The server received exactly those bytes.
  EXPECT_TRUE(WaitUntil(30, [&] { return !server_.LogWith({"\"type\": 12", Hex(message)}).empty(); }));
}

TEST_F(LobbyScreens, CancelGoesBackToTheRoomWithoutAMessage) {
  OpenSuggestions();
  Click(570, 280);
  Platform::PushTextEvent("not sent");
  Frame();
  Unfocus();
  Click(660, 530);
  ASSERT_TRUE(Until([] { return Awake("LobbyWaitThread") && Kernel::FindThread("SuggThread") == nullptr; }));
  EXPECT_TRUE(Sent(12).empty());

  {
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.clear();
  }
  Click(540, 546);
  ASSERT_TRUE(Until([] { return Awake("HostThread"); }));
  EXPECT_FALSE(Awake("LobbyWaitThread"));
  Click(340, 330);
  ASSERT_TRUE(Until([] { return Awake("LobbyWaitThread") && Kernel::FindThread("HostThread") == nullptr; }));
  EXPECT_TRUE(Sent(6).empty());
  EXPECT_EQ(Match::Peer(), nullptr) << "nothing hosted";
}

// The typed limit is read as a number and kept within 1 to 32.
TEST(HostScreen, ThePlayerLimitIsClamped) {
  const std::pair<const char*, int32_t> cases[] = {
      {"0", 1},   {"-5", 1},  {"", 1},   {"abc", 1},   {"40", 32}, {"32", 32},
      {"7", 7},   {" 12x", 12}, {"+3", 3}, {"99999999999999999999", 32}, {"-99999999999999999999", 1},
  };
  for (const auto& [text, limit] : cases) EXPECT_EQ(LobbyWait::PlayerLimitFromText(text), limit) << '"' << text << '"';
  EXPECT_EQ(LobbyWait::PlayerLimitFromText(nullptr), 1);
}

}  // namespace
