/*
 * Runs the wait room as a thread whose Run carries out one frame: it first takes up requests left
 * by the network thread, then draws each control and acts on its input in the same pass. OnWake
 * prepares the room before those frames by emptying the entry line, resetting the host's or lone
 * player's state and re-reading the layout that places the controls. The constructor makes the
 * squad picker and mission browser asleep, and clicks here wake them while this thread goes to
 * sleep. Player records, wait flags and chat lines are shared with other code and are used under
 * the PlayerData lock in the drawing and start checks. Sleep does not cut a frame short, so steps
 * after it still run.
 */
#include "game/screens/WaitRoom.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Skin.h"
#include "engine/services/input/InputSystem.h"
#include "game/lobby/LobbyMessage.h"
#include "game/world/PlayerTable.h"
#include "game/match/MatchReplay.h"
#include "game/replays/Replay.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "game/screens/ChatEntry.h"
#include "game/screens/MapPreview.h"
#include "game/screens/ScreenArt.h"
#include "game/world/GameData.h"
#include "game/world/GameRandom.h"
#include "game/world/KeyedTexture.h"
#include "game/world/WorldTables.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

namespace WaitRoom {

WaitRoomThread* TheWaitRoom = nullptr;
Kernel::Thread* TheSquadPicker = nullptr;
Kernel::Thread* TheMissionBrowser = nullptr;

namespace {

constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kEnter = 0x1C;

// Corners in the 800 x 600 space of Run's Begin2D. They hold until the layout supplies a rectangle
// of the matching name, and a name it lacks keeps its last corners.
Math::Vector3 chatShowA(10, 10, 0), chatShowB(500, 400, 0);
Math::Vector3 chatEntryA(10, 410, 0), chatEntryB(500, 426, 0);
Math::Vector3 playerListA(10, 445, 0), playerListB(500, 600, 0);
// ReadLayout sets the columns and rows but leaves the scroll, which DrawPlayerList brings back
// into range on its next frame.
ListShape listShape;
// Seconds until a held Backspace deletes again; exactly -200 means the key is not held.
float backspaceTimer = -200.0f;

// Indexed by a player's wait flag, 0 to 3, so the order must match the flag values.
const char* kStateIconFiles[4] = {"Misc\\Player_WaitRoom.bmp", "Misc\\Player_Ready.bmp", "Misc\\Player_InGame.bmp",
                                  "Misc\\Player_StatsView.bmp"};

// True only when the button is down now and was up before, so holding it on an arrow scrolls one
// step.
bool FreshLeftClick(const Input::InputSystem& in) { return in.MouseButtonDown(0) != 0 && in.MouseButtonWasDown(0) == 0; }

// Picks the lobby when logged in and the menu otherwise. It does not put this room to sleep;
// callers do that themselves.
void WakeFrontOrLobby() {
  Network::Network* net = Network::Network::Instance();
  const char* next = net != nullptr && net->LoggedIn() ? "LobbyWaitThread" : "MenuScreenThread";
  if (Kernel::Thread* t = Kernel::FindThread(next)) t->Wake();
}

// A match needs game data; without it the player is told and nothing starts.
bool GameDataPresent() {
  if (!Game::GameDataMissing()) return true;
  Platform::MessageBox("Error", "GameData.dat is missing or damaged.", Platform::kMessageBoxOk);
  return false;
}

// Lobby account data has arrived for every player in the room (always, outside the lobby).
// The room is the table as it stands: a leave since the wake moved the last player into the
// leaver's place and emptied the last record, which is no player's.
bool AllPlayersReady() {
  Network::Network* net = Network::Network::Instance();
  if (net == nullptr || !net->LoggedIn()) return true;
  // DrawStartButtons calls this with the same lock already held, as OnWake does with
  // ClearReadyFlags, so the lock has to allow nesting in one thread.
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayersInTable() && p < Match::kComputer; ++p)
    if (Match::PlayerTable[p].lobbyData == 0) return false;
  return true;
}

}  // namespace

// Sends one message per player: this machine's own id first, then the connected slots from 1 up to
// and including the highest. Without a lobby login nothing is sent.
void ReportPlayersInGame() {
  Network::Network* net = Network::Network::Instance();
  if (net == nullptr || !net->LoggedIn()) return;
  auto report = [net](int32_t lobbyId) {
    const Lobby::Bytes message = Lobby::MakePlayerInGame(uint32_t(lobbyId));
    net->SendToServer(message.data(), int32_t(message.size()));
  };
  report(net->PlayerId());
  for (int32_t slot = 1; slot <= net->HighestSlot(); ++slot)
    if (net->IsPlayerConnected(slot)) report(net->SlotPlayerId(slot));
}

ListShape& PlayerListShape() { return listShape; }

void LoadPlayerStateIcons() {
  for (int i = 0; i < 4; ++i) Screens::art.stateIcons[i] = Gfx::LoadKeyedTexture(kStateIconFiles[i], nullptr, nullptr);
}

// Zeroes the lobby data, not the wait flags. When logged in, AllPlayersReady then holds back the
// host's start until each record is non-zero again.
void ClearReadyFlags() {
  Kernel::MutexLock players(Match::PlayerDataLock());
  for (int32_t p = 0; p < Match::PlayersInTable() && p < Match::kComputer; ++p) Match::PlayerTable[p].lobbyData = 0;
}

}  // namespace WaitRoom

using namespace WaitRoom;

WaitRoomThread::WaitRoomThread() : Kernel::Thread("WaitRoomThread", 40, false) {
  TheWaitRoom = this;
  chatEntry_[0] = '\0';
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (uint32_t& state : Match::WaitFlags) state = 0;
    for (Match::ChatLine& line : Match::ChatLines) line.text[0] = '\0';
  }
  // Both screens are put to sleep as soon as they exist, so neither shows until a click in this
  // room wakes it.
  TheMissionBrowser = new MOpen();
  TheMissionBrowser->Sleep(-1);
  TheSquadPicker = new SquadPick();
  TheSquadPicker->Sleep(-1);
  // A null name asks for the default map, so the room has a mission before anyone chooses one.
  LoadMission(nullptr);
  if (Screens::art.shipArrow == 0 && Gfx::GfxEngine::Get() != nullptr)
    Screens::art.shipArrow = GUI::LoadImageTexture("Misc\\ShipArrow.bmp", nullptr, nullptr);
  replayStartPending_.store(0);
  startPending_.store(0);
}

// The seed is stored before the flag, and Run reads the flag before the seed. With these
// sequentially consistent atomics, a start that is seen has its seed in place; the other order
// could pair it with an old seed.
void WaitRoomThread::RequestStart(uint32_t seed) {
  startSeed_.store(seed);
  startPending_.store(1);
}

// Mode 2 is the host, 1 a client and 0 a game without a network session. A client changes no
// player state here.
void WaitRoomThread::OnWake() {
  // 1.
  Backdrop::InitDoorTransition();
  // 2.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    chatEntry_[0] = '\0';
  }
  // 3.
  if (Match::NetworkModeNow() == 2) {
    {
      // Held to meet ClearReadyFlags' contract, and released before the report so that the network
      // sends do not run under it.
      Kernel::MutexLock players(Match::PlayerDataLock());
      ClearReadyFlags();
    }
    ReportPlayersInGame();
  } else if (Match::NetworkModeNow() == 0) {
    Kernel::MutexLock players(Match::PlayerDataLock());
    // Outside a network session the room holds just the local player, whatever count was left
    // before.
    Match::PlayerCount = 1;
  }
  // 4.
  Backdrop::FreeEmitters();
  // 5.
  ReadLayout();
}

void WaitRoomThread::ReadLayout() {
  FileSys::File file;
  if (!file.Open("GUIs\\WaitRoom.txt", FileSys::File::kRead, false)) return;
  // A damaged layout is refused whole: the previous one and the box corners stay.
  const bool loaded = layout_.Load(file);
  file.Close();
  if (!loaded) return;
  auto take = [this](const char* name, Math::Vector3* a, Math::Vector3* b) {
    if (const GUI::gRect* r = layout_.FindByName(name)) *a = r->corner0, *b = r->corner1;
  };
  // Done only after a successful load; the corners must be current before the list's shape is
  // worked out from them below.
  take("ChatEntry", &chatEntryA, &chatEntryB);
  take("ChatShow", &chatShowA, &chatShowB);
  take("PlayerList", &playerListA, &playerListB);
  const int32_t columns = int32_t((playerListB.x - playerListA.x) / 2500.0f);
  // 19 is the step DrawPlayerList moves down per row. The default box, from 445 to 600, gives 155
  // / 19 = 8.16, cut to 8 rows.
  const int32_t rows = int32_t((playerListB.y - playerListA.y) / 19.0f);
  listShape.columns = columns < 1 ? 1 : columns;
  // A box lower than one row still shows one.
  listShape.rows = rows < 1 ? 1 : rows;
}

void WaitRoomThread::Run() {
  // 1. A match joined while running: its copy has arrived whole, play it to catch up.
  if (replayStartPending_.load() != 0) {
    // The room sleeps before the catch-up begins and is woken again only if it cannot start, with
    // the reason shown in the chat. The pending flag is cleared last, so IsReplayStartPending
    // stays true throughout.
    Sleep(-1);
    std::string error;
    if (Replay::StartCatchUp(&error)) {
      Replay::PlayTurn();
      Match::CatchUpPlayed();
    } else {
      Match::ShowChatLine(-1, error.c_str(), 1, 0.4f, 0.4f);
      Wake();
    }
    replayStartPending_.store(0);
  }
  // 2.
  if (startPending_.load() != 0) {
    // No later start can be asked for before this one is taken up: the session holds its
    // host's messages until then.
    const uint32_t seed = startSeed_.load();
    startPending_.store(0);
    Sleep(-1);
    Match::TakeUpStart(seed);
  }
  // 3.
  Backdrop::FreeEmitters();
  // 4. The host is always ready.
  if (Match::NetworkModeNow() == 2 && Match::LocalPlayer >= 0 && Match::WaitFlagOf(Match::LocalPlayer) != 1) Match::ToggleReady();
  // 5. A client whose link to the host is down goes back.
  if (Match::NetworkModeNow() == 1 && !Match::ConnectedToHost() && !IsSleeping()) {
    // The IsSleeping test keeps a start or catch-up taken up earlier in this same frame from
    // having its session ended here.
    Sleep(-1);
    Match::EndSession();
    WakeFrontOrLobby();
  }
  // 6.
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // Checked only now, so pending starts and a lost host are dealt with even when there is nothing
  // to draw on.
  if (gfx == nullptr) return;
  gfx->Begin2D(0, 0, 800, 600);
  gfx->SetDepthMode(0, false);
  // The screen's lines look the same whichever screen came before it (some leave smoothing on).
  gfx->SetLineSmooth(false);
  gfx->SetLineWidth(1);
  gfx->Colour3(0, 0, 0);
  // Centre and half sizes: 400 ± 400 by 300 ± 300 blackens the whole 800 x 600 area.
  gfx->DrawQuad(400, 300, 400, 300);
  gfx->Colour3(1, 1, 1);
  // 7-13.
  DrawPlayerList();
  DrawChat();
  // Typing is taken after the chat is drawn, so a new character appears in the entry box on the
  // next frame.
  TypeChat();
  DrawMinimap();
  DrawStartButtons();
  DrawSquadBox(layout_);
  DrawDisconnect();
  DrawSettingsButtons(layout_);
  // 14.
  gfx->SetDepthMode(2, true);
  gfx->End2D();
  Backdrop::DrawDoorTransition();
  Platform::SleepMilliseconds(10);
}

// Holds the lock for the whole list, so the count, records and flags belong together. The arrows
// change the scroll first, then it is brought into range, then the entries are drawn from it.
void WaitRoomThread::DrawPlayerList() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  GUI::Font* font = Screens::Font();
  const bool text = font != nullptr && font->IsLoaded();
  Kernel::MutexLock players(Match::PlayerDataLock());
  ListShape& l = listShape;
  const int32_t count = Match::PlayerCount < 0 ? 0 : Match::PlayerCount > Match::kComputer ? Match::kComputer : Match::PlayerCount;
  gfx->PushMatrix();
  gfx->Translate(playerListA.x, playerListA.y, 0);
  gfx->Colour3(1, 1, 1);
  // 1-2.
  if (l.scroll > 0) {
    // Centre 8 and half size 8 cover the 16 x 16 square tested for the click. Drawing is relative
    // to the list's origin, while the mouse test uses screen coordinates.
    gfx->DrawTexturedQuad(8, 8, 8, 8, Screens::art.scrollArrow);
    if (in != nullptr && FreshLeftClick(*in) && in->MouseX() > playerListA.x && in->MouseX() < playerListA.x + 16 &&
        in->MouseY() > playerListA.y && in->MouseY() < playerListA.y + 16)
      l.scroll -= 2;
  }
  if (l.scroll < count - l.columns * l.rows) {
    // In the list's bottom corner, where its click goes, whatever the list's height.
    gfx->PushMatrix();
    gfx->Translate(8, playerListB.y - playerListA.y - 8, 0);
    gfx->RotateZ(180);
    gfx->DrawTexturedQuad(0, 0, 8, 8, Screens::art.scrollArrow);
    gfx->PopMatrix();
    if (in != nullptr && FreshLeftClick(*in) && in->MouseX() > playerListA.x && in->MouseX() < playerListA.x + 16 &&
        in->MouseY() > playerListB.y - 16 && in->MouseY() < playerListB.y)
      l.scroll += 2;
  }
  // Players who left take their rows with them: the list scrolls no further than its last
  // page needs (a scroll past the players drew an empty list).
  const int32_t furthest = (std::max(0, count - l.columns * l.rows) + 1) / 2 * 2;
  // The scroll moves in twos, so the overflow is rounded up to an even number. With 11 players and
  // 8 places, 3 are left over and the furthest scroll is 4; stopping at 3 would break the step.
  if (l.scroll > furthest) l.scroll = furthest;
  if (l.scroll < 0) l.scroll = 0;
  // 3.
  gfx->Translate(20, 0, 0);
  bool stop = false;
  for (int32_t r = 0; r < l.rows && !stop; ++r) {
    int32_t drawn = 0;
    for (int32_t c = 0; c < l.columns; ++c) {
      // Entries fill a row from left to right before the next. With scroll 2 and 2 columns, the
      // second row starts at 2 + 1 * 2 + 0 = 4.
      const int32_t index = l.scroll + r * l.columns + c;
      if (index >= count) {
        stop = true;
        break;
      }
      const Match::PlayerRecord p = Match::PlayerCopy(index);
      // 255 marks a player without a squad. The second test keeps an index beyond the loaded
      // mission's squads from being used on the table.
      const bool hasSquad = p.squad != 255 && p.squad < Mission::SquadCount;
      const float* colour = hasSquad ? Screens::TeamColour(Mission::Squads[p.squad].team) : nullptr;
      if (colour != nullptr) gfx->Colour3(colour[0], colour[1], colour[2]);
      else gfx->Colour3(1, 1, 1);
      // The extra zeroed byte ends the string even when the name fills its whole field.
      char name[sizeof p.name + 1] = {};
      std::memcpy(name, p.name, sizeof p.name);
      if (text) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "%s (Lvl. %i)", name, int(Match::GetSkillPointsAvailable(index)));
        font->DrawText(0, 0, 1.0f, false, font->CutToWidth(1.0f, entry, kEntryNameWidth).c_str());
        if (hasSquad) font->DrawTextF(kEntryShipsX, 0, 1.0f, false, "%i Ships", int(Mission::Squads[p.squad].shipCount));
      }
      gfx->Colour3(1, 1, 1);
      // A flag outside the four icons falls back to the first one.
      const uint32_t flag = Match::WaitFlagOf(index), state = flag < 4 ? flag : 0;
      gfx->DrawTexturedQuad(kEntryIconX, text ? font->TextHeight(0.5f) : 8.0f, 8, 8, Screens::art.stateIcons[state]);
      gfx->Translate(kEntryWidth, 0, 0);
      ++drawn;
    }
    // Undoes just the steps taken in this row: with one of two columns drawn it goes back 250, not
    // 500.
    gfx->Translate(-kEntryWidth * float(drawn), 19, 0);
  }
  gfx->PopMatrix();
}

void WaitRoomThread::DrawChat() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::Font* font = Screens::Font();
  // 1.
  Screens::DrawBox(chatShowA, chatShowB, 0.3f, 0.3f, 0.8f);
  gfx->Colour3(1, 1, 1);
  if (font != nullptr && font->IsLoaded()) {
    // 2. The newest line at the bottom.
    // Each line whole, broken to the box's width over as many rows as it takes.
    const float th = font->TextHeight(1.0f);
    Kernel::MutexLock players(Match::PlayerDataLock());
    float y = chatShowB.y - (th + 2);
    for (int32_t i = 0; i < Match::kChatLines; ++i) {
      const Match::ChatLine& line = Match::ChatLines[i];
      std::vector<std::string> rows = font->BreakToWidth(1.0f, line.text, chatShowB.x - chatShowA.x);
      // Text that breaks into no rows still takes one blank row. Without it, the unsigned size() -
      // 1 below would wrap to a huge number.
      if (rows.empty()) rows.emplace_back();
      const float first = y - float(rows.size() - 1) * (th + 2);
      // A line that does not fit whole ends the drawing, so neither it nor older ones appear. With
      // a row step of 16 and y at 384, three rows start at 384 - 32 = 352.
      if (first < chatShowA.y) break;
      gfx->Colour3(line.r, line.g, line.b);
      for (size_t k = 0; k < rows.size(); ++k) font->DrawText(chatShowA.x, first + float(k) * (th + 2), 1.0f, false, rows[k].c_str());
      y = first - (th + 2);
    }
  }
  // 3.
  Screens::DrawBox(chatEntryA, chatEntryB, 0.1f, 0.1f, 0.6f);
  gfx->Colour3(1, 1, 1);
  // A name before :: is looked up only among namespaces and types, so ChatEntry here is not the
  // class's method of that name.
  if (font != nullptr && font->IsLoaded())
    ChatEntry::Draw(*font, chatEntryA.x, chatEntryA.y, chatEntryB.x - chatEntryA.x, chatEntry_,
                    ChatEntry::Full(chatEntry_, sizeof chatEntry_));
}

void WaitRoomThread::TypeChat() {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return;
  // 1-2. As much as a chat message carries (every machine shows it whole, over as many rows as
  // it takes); a full line takes no more, and says so where it is drawn.
  ChatEntry::Take(chatEntry_, sizeof chatEntry_, in->GetTypedText());
  // Measured after the new text is added, so Backspace and Enter act on what was typed this frame
  // too.
  size_t length = std::strlen(chatEntry_);
  // 3.
  if (in->KeyDown(kBackspace) != 0) {
    // The first press deletes at once and sets a 0.6 second wait; after that a held key deletes
    // about every 0.05 seconds. Releasing it restores -200, so the next press starts afresh.
    if (backspaceTimer <= 0.0f && length > 0) {
      backspaceTimer = backspaceTimer == -200.0f ? 0.6f : 0.05f;
      chatEntry_[--length] = '\0';
    } else {
      backspaceTimer -= Window::frameSeconds;
    }
  } else {
    backspaceTimer = -200.0f;
  }
  // 4.
  if (in->KeyPressed(kEnter) != 0 && length > 0) {
    // The 7 characters include the trailing space. Such a line is shown through ShowChatLine
    // instead of going to SendChat.
    if (std::strncmp(chatEntry_, "\\stats ", 7) == 0) {
      Kernel::MutexLock players(Match::PlayerDataLock());
      Match::ShowChatLine(Match::LocalPlayer, chatEntry_, 1, 1, 1);
    } else {
      Match::SendChat(chatEntry_);
    }
    chatEntry_[0] = '\0';
  }
}

void WaitRoomThread::DrawMinimap() {
  // A layout without this rectangle shows no minimap, and then this screen offers no click to open
  // the squad picker.
  GUI::gRect* r = layout_.FindByName("Minimap");
  if (r == nullptr) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  // 1.
  MapPreview::DrawSquadMap(r->corner0, r->corner1, true);
  // 2.
  const bool readyClient = Match::NetworkModeNow() == 1 && Match::WaitFlagOf(Match::LocalPlayer) == 1;
  // A client that has declared ready gets neither highlight nor click, so it must withdraw ready
  // before changing squad.
  if (in != nullptr && r->HitTest(in->MouseX(), in->MouseY()) && !readyClient) {
    gfx->SetLineWidth(1);
    gfx->SetLineSmooth(false);
    // Three outlines, each one unit further out and darker: grey 1.2 at the edge, 0.8 one unit out
    // and 0.4 two units out.
    for (int k = 3; k >= 1; --k) {
      const float grey = float(k) * 0.4f, g = float(3 - k);
      gfx->Colour3(grey, grey, grey);
      const Math::Vector3 a(r->corner0.x - g, r->corner0.y - g, 0), b(r->corner1.x + g, r->corner1.y + g, 0);
      gfx->DrawLine(a, Math::Vector3(b.x, a.y, 0));
      gfx->DrawLine(Math::Vector3(b.x, a.y, 0), b);
      gfx->DrawLine(b, Math::Vector3(a.x, b.y, 0));
      gfx->DrawLine(Math::Vector3(a.x, b.y, 0), a);
    }
    // The click counts on release. Clearing the earlier state uses that release up, so a control
    // run later does not take it as its own.
    if (in->MouseButtonDown(0) == 0 && in->MouseButtonWasDown(0) != 0) {
      in->SetMouseButtonWasDown(0, 0);
      TheSquadPicker->Wake();
      Sleep(-1);
    }
  }
  gfx->Colour3(1, 1, 1);
}

// The host or a lone player gets start and load buttons; a client gets a ready button in the start
// button's rectangle.
void WaitRoomThread::DrawStartButtons() {
  GUI::gRect* start = layout_.FindByName("GameStart");
  GUI::gRect* load = layout_.FindByName("MissLoad");
  if (Match::NetworkModeNow() != 1) {
    bool canStart = true;
    if (Match::NetworkModeNow() == 2) {
      Kernel::MutexLock players(Match::PlayerDataLock());
      // One player whose flag is not 1 is enough to disable the start.
      for (int32_t p = 0; p < Match::PlayerCount && canStart; ++p) canStart = Match::WaitFlags[p] == 1;
      canStart = canStart && AllPlayersReady();
    }
    // The order of the tests matters: the game data check can open a message box, so it runs only
    // after a click, not on each frame.
    if (start != nullptr && Screens::LabelledButton(*start, "Start Game", canStart) && GameDataPresent()) {
      Sleep(-1);
      // A fresh seed from the clock for every machine of the match.
      const uint32_t seed = uint32_t(Platform::Milliseconds()) & 0x7FFFFFFFu;
      // The match start wakes the battlefield view.
      Match::StartGameFromWaitRoom(seed);
    }
    if (load != nullptr && Screens::LabelledButton(*load, "Load Mission", true)) {
      Sleep(-1);
      TheMissionBrowser->Wake();
    }
  } else if (start != nullptr) {
    const bool ready = Match::WaitFlagOf(Match::LocalPlayer) == 1;
    const float green[3] = {0, 1, 0}, white[3] = {1, 1, 1};
    // Withdrawing ready works without game data; declaring it needs the data, since the match
    // would.
    if (Screens::LabelledButton(*start, "Ready", true, ready ? green : white) && (ready || GameDataPresent()))
      Match::ToggleReady();
  }
}

void WaitRoomThread::DrawDisconnect() {
  // A client back before its host stays until the host has paid the match's rewards.
  const bool owed = Match::AwaitingHostsRewards();
  GUI::gRect* r = layout_.FindByName("Disconnect");
  bool leave = r != nullptr && Screens::LabelledButton(*r, "Disconnect", !owed);
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    // A local player with no pilots left leaves without a click, though rewards still owed hold
    // this back as well.
    if (Match::LocalPlayer >= 0 && Match::LocalPlayer < Match::kComputer &&
        Match::PlayerTable[Match::LocalPlayer].pilotsLeft <= 0)
      leave = true;
  }
  if (!leave || owed) return;
  // The next screen is chosen from the login state as it stands before the session or connections
  // are closed.
  WakeFrontOrLobby();
  Network::Network* net = Network::Network::Instance();
  // Only a logged-in host sends this, and it does so before EndSession.
  if (net != nullptr && net->LoggedIn() && Match::NetworkModeNow() == 2) {
    const uint8_t message[2] = {7, 0};
    net->SendToServer(message, 2);
  }
  if (Match::NetworkModeNow() != 0) Match::EndSession();
  else if (net != nullptr) net->CloseAll();
  Sleep(-1);
}
