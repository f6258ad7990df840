/*
 * Runs the lobby screen frame by frame. Run sends the timed requests, takes one copy of the lobby
 * tables and draws chat, players, games, shop panel, best commanders and the update line from it,
 * testing clicks against the rows as it draws them. The rectangles are variables of the whole file
 * that ReadLayout fills from the layout, so OnWake has to come before Run. The games list lives
 * from OnWake to OnSleep. Leaving means putting this thread to sleep and waking or creating the
 * thread of the next screen.
 */
#include "game/screens/LobbyRoom.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/core/FileSys.h"
#include "engine/core/Window.h"
#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/gui/Shape.h"
#include "engine/services/input/InputSystem.h"
#include "game/lobby/LobbyClient.h"
#include "game/lobby/LobbyTables.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/lobby/ShopStock.h"
#include "game/updater/UpdateDownload.h"
#include "game/screens/Backdrop.h"
#include "game/screens/HostThread.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/SuggThread.h"
#include "platform/Clock.h"

namespace LobbyWait {

namespace {

constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kEnter = 0x1C;

LobbyWaitThread* theRoom = nullptr;
// The chat handler runs on the service thread and asks whether the player is in the room.
std::atomic<bool> roomAwake{false};

// The corners the room draws in until a layout has been read (all zero, as before a load).
Math::Vector3 chatA, chatB, entryA, entryB, gamesA, gamesB, playersA, playersB, newsA, newsB, itemsA, itemsB;

// A name the layout does not have leaves both corners as they were, so the rectangle keeps its
// earlier place.
void Corners(GUI::RectList& layout, const char* name, Math::Vector3* a, Math::Vector3* b) {
  if (const GUI::gRect* r = layout.FindByName(name)) *a = r->corner0, *b = r->corner1;
}

// Given to Lobby::SetChatBox together with the box's width, so it measures at scale 1, the scale
// Run draws the chat in. Without a loaded font each character counts as one unit.
float MeasureText(const char* text) {
  GUI::Font* font = Screens::Font();
  return font != nullptr && font->IsLoaded() ? font->TextWidthOfLine(1.0f, text) : float(std::strlen(text));
}

// True only when the button is down now and was not before, so holding it over a row does not
// click again.
bool FreshLeftClick(Input::InputSystem* in) {
  return in != nullptr && in->MouseButtonDown(0) != 0 && in->MouseButtonWasDown(0) == 0;
}

// All four edges count as inside.
bool Inside(Input::InputSystem* in, float x0, float y0, float x1, float y1) {
  const float x = in->MouseX(), y = in->MouseY();
  return x >= x0 && x <= x1 && y >= y0 && y <= y1;
}

// Equal lengths are settled first, so the loop cannot run past either string. Only the letters A
// to Z are folded.
bool EqualNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The menu is looked up by name at each call; if no thread has that name, nothing is woken.
void WakeMenu() {
  if (Kernel::Thread* t = Kernel::FindThread("MenuScreenThread")) t->Wake();
}

}  // namespace

LobbyWaitThread* Room() { return theRoom; }
bool RoomAwake() { return roomAwake.load(); }

LobbyWaitThread::LobbyWaitThread() : Kernel::Thread("LobbyWaitThread", 40, false) {
  theRoom = this;
  Backdrop::InitDoorTransition();
}

LobbyWaitThread::~LobbyWaitThread() {
  // Cleared only while it still names this object, so destroying an older room leaves a newer one
  // in place.
  if (theRoom == this) theRoom = nullptr;
  roomAwake.store(false);
}

void LobbyWaitThread::ReadLayout() {
  FileSys::File file;
  if (!file.Open("GUIs\\LobbyRoom.txt", FileSys::File::kRead, false)) return;
  // A damaged layout is refused whole; the previous rectangles stay and the own record is not
  // asked for, as with a missing file.
  const bool loaded = layout_.Load(file);
  file.Close();
  if (!loaded) return;
  Corners(layout_, "LobbyChat", &chatA, &chatB);
  Corners(layout_, "ChatEntry", &entryA, &entryB);
  Corners(layout_, "GameList", &gamesA, &gamesB);
  Corners(layout_, "PlayerInfo", &playersA, &playersB);
  Corners(layout_, "News", &newsA, &newsB);
  Corners(layout_, "GameInfo", &itemsA, &itemsB);
  Lobby::Send(Lobby::MakeOwnRecordRequest(Lobby::OwnName().c_str()));
}

void LobbyWaitThread::OnWake() {
  roomAwake.store(true);
  // Not in the constructor: the room is made before start-up registers the program's own
  // skins, whose numbers the GUI files name, and a skin taken first would move them all.
  shop_.RegisterSkin();
  Backdrop::InitDoorTransition();
  ReadLayout();
  // Must follow ReadLayout, because the width comes from the chat corners just read.
  Lobby::SetChatBox(chatB.x - chatA.x, &MeasureText);
  Lobby::ClearBestCommanders();
  Lobby::Send(Lobby::MakeBestCommandersRequest());
  // -1 is no selection: Run offers Join only for an index of 0 or more.
  Lobby::SelectGameIndex(-1);
  Lobby::CreateGamesList();
  Lobby::Send(Lobby::MakeGamesListRequest());
  // The list was asked for just now, so Run's countdown to the next request starts afresh.
  refreshTimer_ = 5.0f;
  Shop::GenerateStock();
  shop_.OnWake();
}

void LobbyWaitThread::OnSleep() {
  roomAwake.store(false);
  Lobby::DestroyGamesList();
}

// Takes this frame's typed text into the entry, then handles erasing and sending. The cast to
// uint8_t lets characters 128 to 255 through where char is signed. Once the entry holds
// kEntryChars characters, further ones are dropped.
void LobbyWaitThread::TypeChat() {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return;
  // Characters past 255 are dropped, as are control characters.
  for (const char* t = in->GetTypedText(); *t != '\0'; ++t)
    if (uint8_t(*t) >= 32 && chatEntry_.size() < kEntryChars) chatEntry_.push_back(*t);
  // Auto-repeat in three stages. The timer rests at 2.0, so the first frame of a press brings it
  // to about 1.98, which is still at least 1.0: one character goes and the timer becomes 0.4. When
  // that runs out another goes and the timer becomes 0.03, the pace for as long as the key is
  // held.
  if (in->KeyDown(kBackspace) != 0) {
    backspaceTimer_ -= Window::frameSeconds;
    if (backspaceTimer_ <= 0.0f || backspaceTimer_ >= 1.0f) {
      if (!chatEntry_.empty()) chatEntry_.pop_back();
      backspaceTimer_ = backspaceTimer_ < 1.0f ? 0.03f : 0.4f;
    }
  } else {
    // Above 1.0 stands for a released key, which makes the next press erase at once instead of
    // waiting out a delay.
    backspaceTimer_ = 2.0f;
  }
  if (in->KeyPressed(kEnter) != 0 && !chatEntry_.empty()) {
    Network::Network* net = Network::Network::Instance();
    // Without a network object the sender is given as player 0. The entry is emptied afterwards
    // without waiting for an answer.
    Lobby::Send(Lobby::MakeChat(uint32_t(net != nullptr ? net->PlayerId() : 0), chatEntry_));
    chatEntry_.clear();
  }
}

void LobbyWaitThread::JoinGame(int32_t n) {
  if (n < 0) return;
  // A fresh copy and not the one Run drew from: the table may have changed since, so n is checked
  // against the same copy the address is read from.
  Lobby::Snapshot tables = Lobby::TakeSnapshot();
  if (n >= int32_t(tables.games.size())) return;
  Network::Network* net = Network::Network::Instance();
  if (net == nullptr) return;
  const Platform::NetAddress& a = tables.games[size_t(n)].address;
  // The top byte of the ip is printed first. Four three-digit parts and even a ten-digit port come
  // to 26 characters, so 32 hold the text and its terminator.
  char address[32];
  std::snprintf(address, sizeof address, "%u.%u.%u.%u:%u", (a.ip >> 24) & 255, (a.ip >> 16) & 255, (a.ip >> 8) & 255,
                a.ip & 255, unsigned(a.port));
  {
    // Held for these two writes only; the block ends before JoinSession, so the lock is not kept
    // through the joining.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::LocalPlayer = 0;
    Match::PlayerTable[0].pilotsLeft = 5;
  }
  // If joining fails the room stays awake and the player can choose again.
  if (Match::JoinSession(net, address)) {
    if (Kernel::Thread* t = Kernel::FindThread("WaitRoomThread")) t->Wake();
    Sleep(-1);
  }
}

void LobbyWaitThread::Run() {
  // 1.
  Lobby::ClearJoinRequest();
  Network::Network* net = Network::Network::Instance();
  // Checked every frame, so a lost login sends the player back to the menu. After this return net
  // is not null, which the Disconnect button relies on.
  if (net == nullptr || !net->LoggedIn()) {
    Sleep(-1);
    WakeMenu();
    return;
  }
  // 2.
  refreshTimer_ -= Window::frameSeconds;
  if (refreshTimer_ < 0.0f) {
    refreshTimer_ = 5.0f;
    Lobby::Send(Lobby::MakeGamesListRequest());
  }
  // 10-11 (status 2): the self-update's main-thread part, file registration and the reload.
  Lobby::RunUpdateFrame();
  // One copy serves the whole frame, so rows, selection and details agree even if the service
  // thread changes the tables meanwhile.
  const Lobby::Snapshot tables = Lobby::TakeSnapshot();
  const int32_t status = Lobby::GetUpdateStatus();
  // While an update is under way this blocks player details, Disconnect, Host and Join, and it is
  // passed on to the shop panel. Selecting a game and Suggestions stay open.
  const bool idle = status == Lobby::kNotUpdating;
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::Font* font = Screens::Font();
  const bool text = font != nullptr && font->IsLoaded();
  // Without a font the rows still get a height of 16, so they can still be clicked.
  const float th = text ? font->TextHeight(1.0f) : 16.0f;
  TypeChat();
  if (gfx == nullptr) return;
  // 3.
  gfx->Begin2D(0, 0, 800, 600);
  gfx->SetDepthMode(0, false);
  gfx->Colour3(0, 0, 0);
  // The quad takes a centre and half sizes, so these numbers cover the full 800 by 600.
  gfx->DrawQuad(400, 300, 400, 300);
  // 4. However many lines the log holds, newest at the bottom, none above the box.
  Screens::DrawBox(chatA, chatB, 0.3f, 0.3f, 0.8f);
  gfx->Colour3(1, 1, 1);
  if (text) {
    float y = chatB.y - th - 2.0f;
    for (const std::string& line : tables.chat) {
      if (y < chatA.y) break;
      font->DrawText(chatA.x + 2, y, 1.0f, false, line.c_str());
      y -= th + 2.0f;
    }
  }
  // 5.
  Screens::DrawBox(entryA, entryB, 0.1f, 0.1f, 0.6f);
  gfx->Colour3(1, 1, 1);
  if (text) font->DrawText(entryA.x, entryA.y + 1, 1.0f, false, chatEntry_.c_str());
  // 6. Players: one row per name present, clicked for the details.
  if (!tables.statisticsView) {
    Screens::DrawBox(playersA, playersB, 0.2f, 0.2f, 0.2f);
    float y = playersA.y + 1;
    for (const Lobby::ListItem& item : tables.presenceItems) {
      // A row that would not fit whole ends the list; the rows after it are neither drawn nor
      // clickable.
      if (y + th > playersB.y) break;
      if (text) font->DrawText(playersA.x + 2, y, 1.0f, false, item.text.c_str());
      if (idle && FreshLeftClick(in) && Inside(in, playersA.x, y, playersB.x, y + th)) Lobby::RequestPlayerInfo(item.value);
      y += th;
    }
  } else {
    Screens::DrawBox(playersA, playersB, 0.2f, 0.2f, 0.2f);
    // The values are not printed in index order: 0 to 4 fill the first block and 5 gives its
    // level, 7 to 11 and 12 do the same for the commander block, and 6 is the last line. A level
    // is the value divided by 100 in whole numbers plus 1, so 250 shows as level 3.
    const uint32_t* v = tables.details.values;
    if (text)
      font->DrawTextF(playersA.x + 1, playersA.y + 1, 1.0f, false,
                      "%s (Lvl %i)\n\tWins: %i\n\tLosses: %i\n\tKills: %i\n\tDeaths: %i\n\tMoney: %i\nAs Commander (Lvl "
                      "%i)\n\tWins: %i\n\tLosses: %i\n\tKills: %i\n\tDeaths: %i\n\tMoney: %i\n\tPilots Remaining: %i",
                      tables.details.name, int(v[5] / 100 + 1), int(v[0]), int(v[1]), int(v[2]), int(v[3]), int(v[4]),
                      int(v[12] / 100 + 1), int(v[7]), int(v[8]), int(v[9]), int(v[10]), int(v[11]), int(v[6]));
    GUI::gRect back(Math::Vector3((playersA.x + playersB.x) / 2 - 50, playersB.y - 27, 0),
                    Math::Vector3((playersA.x + playersB.x) / 2 + 50, playersB.y - 7, 0));
    if (Screens::LabelledButton(back, "Back", true)) Lobby::CloseStatisticsView();
  }
  // 7. Games: one row per game of the table, a click selects, a second click joins.
  gfx->Colour3(1, 1, 1);
  if (text) font->DrawText((gamesA.x + gamesB.x) / 2, gamesA.y + th / 2, 1.0f, true, "Current Games");
  {
    float y = gamesA.y + 16;
    for (const Lobby::ListItem& item : tables.gameItems) {
      if (y + th > gamesB.y) break;
      const bool selected = item.value == tables.selectedGame;
      gfx->Colour3(1, selected ? 1.0f : 0.6f, selected ? 1.0f : 0.6f);
      if (text) font->DrawText(gamesA.x + 2, y, 1.0f, false, item.text.c_str());
      if (FreshLeftClick(in) && Inside(in, gamesA.x, y, gamesB.x, y + th)) {
        if (selected) Lobby::RequestJoin(item.value);
        else Lobby::SelectGame(item.value);
      }
      y += th;
    }
    gfx->Colour3(1, 1, 1);
  }
  // 8.
  if (tables.haveShownRecord && !tables.shownRecord.Name().empty()) shop_.Run(itemsA, itemsB, tables, idle);
  gfx->Colour3(1, 1, 1);
  // 9. Best commanders, as many as the server named (never more than its table holds).
  gfx->DrawLine(Math::Vector3(newsA.x, newsB.y, 0), Math::Vector3(newsB.x, newsB.y, 0));
  gfx->DrawLine(Math::Vector3(newsA.x, newsB.y - 20, 0), Math::Vector3(newsB.x, newsB.y - 20, 0));
  gfx->DrawLine(Math::Vector3(newsA.x, newsB.y - 20, 0), Math::Vector3(newsA.x, newsB.y, 0));
  gfx->DrawLine(Math::Vector3(newsB.x, newsB.y - 20, 0), Math::Vector3(newsB.x, newsB.y, 0));
  if (text) {
    font->DrawText(newsA.x + 1, newsA.y + 1, 1.0f, false, "Best Commanders:");
    float y = newsA.y + th + 1;
    for (const Lobby::BestCommanderEntry& e : tables.bestCommanders) {
      if (e.name[0] == '\0') break;
      // The table's name may fill its array with no terminator. This buffer is one longer and
      // zeroed, so the copied text always ends.
      char name[sizeof e.name + 1] = {};
      std::memcpy(name, e.name, sizeof e.name);
      font->DrawTextF(newsA.x + 1, y, 1.0f, false, "%i. %s (Lvl %i)", int(e.rank), name, int(e.experience / 100 + 1));
      y += th;
    }
  }
  // 11. The update status line.
  const char* statusText = "Not Updating";
  if (status == Lobby::kCheckingForUpdates) statusText = "Checking for updates";
  if (status == Lobby::kDownloading) {
    const std::string file = Lobby::GetUpdateFileName();
    statusText = EqualNoCase(file, "VQUpdate.pac") ? "!! Updating EXE !!" : "! Updating !";
  }
  if (status == Lobby::kRetrievingInfo) statusText = "! Retrieving Player Info !";
  const float midX = (newsA.x + newsB.x) / 2;
  if (text) font->DrawText(midX, newsB.y - 20 + th / 2, 1.0f, true, statusText);
  if (status == Lobby::kCheckingForUpdates || status == Lobby::kDownloading || status == Lobby::kRetrievingInfo) {
    if (status == Lobby::kRetrievingInfo) gfx->Colour3(0, 1, 0);
    else gfx->Colour3(1, 0, 0);
    // The sine makes the bar swell and shrink about once a second: at 0.5 seconds it is close to 1
    // and the bar spans the whole panel, at 1 second it is near 0. A negative half only swaps the
    // two ends.
    const float half = float(std::sin(3.14 * Window::runningSeconds)) * (newsB.x - newsA.x) / 2;
    for (int i = 1; i <= 4; ++i) gfx->DrawLine(Math::Vector3(midX - half, newsB.y - float(i), 0), Math::Vector3(midX + half, newsB.y - float(i), 0));
    gfx->Colour3(1, 1, 1);
  }
  // 12.
  bool leaving = false;
  // Once leaving is set, the tests below stop before they reach LabelledButton, so one frame hands
  // on to one screen at most.
  if (GUI::gRect* r = layout_.FindByName("Disconnect"); r != nullptr && Screens::LabelledButton(*r, "Disconnect", idle)) {
    net->CloseAll();
    net->CloseServerConnection();
    Sleep(-1);
    WakeMenu();
    for (int i = 0; i < 3; ++i) Window::UpdateFrameTime();
    leaving = true;
  }
  if (GUI::gRect* r = layout_.FindByName("Suggestions");
      !leaving && r != nullptr && Screens::LabelledButton(*r, "Suggestions\nComments", true)) {
    Sleep(-1);
    // The room keeps no pointer to the new thread and does not delete it; it only passes itself
    // along.
    new SuggThread(this);
    leaving = true;
  }
  if (GUI::gRect* r = layout_.FindByName("Host"); !leaving && r != nullptr && Screens::LabelledButton(*r, "Host", idle)) {
    Sleep(-1);
    new HostThread(this);
    leaving = true;
  }
  const bool canJoin = idle && tables.selectedGame >= 0;
  if (GUI::gRect* r = layout_.FindByName("Join"); !leaving && r != nullptr && Screens::LabelledButton(*r, "Join", canJoin))
    JoinGame(tables.selectedGame), leaving = true;
  if (!leaving && canJoin && tables.joinRequested) JoinGame(tables.selectedGame);
  // 13.
  gfx->SetDepthMode(2, true);
  // Also reached on a frame that leaves, since nothing returns after Begin2D; a return added in
  // between would skip this closing call.
  gfx->End2D();
  Lobby::ClearJoinRequest();
  Backdrop::DrawDoorTransition();
  Platform::SleepMilliseconds(10);
}

}  // namespace LobbyWait
