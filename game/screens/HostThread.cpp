/*
 * Runs the host screen as a task: each pass draws the page and acts on the last click. HOST reads
 * the two text fields, opens the session, resets the shared match state, wakes the wait room and
 * then tells the lobby. CANCEL wakes the screen given at construction. Either way the task kills
 * itself, but a failed HOST leaves it running for another try.
 */
#include "game/screens/HostThread.h"

#include "engine/services/Network/Network.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/GuiSet.h"
#include "game/lobby/LobbyClient.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/Backdrop.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"

namespace LobbyWait {

// "+12abc" gives 12, "-5" gives 1, and null or empty text gives 1. For "99999" the value stops at
// 99, already past the limit, and is lowered to 32.
int32_t PlayerLimitFromText(const char* text) {
  int64_t value = 0;
  if (text != nullptr) {
    const char* p = text;
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    // The increment steps past the sign whichever it is; the comparison looks at the character
    // before the step.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Past the largest limit every further digit changes nothing, so the value stops growing.
    for (; *p >= '0' && *p <= '9'; ++p)
      if (value <= kMaxHostedPlayers) value = value * 10 + (*p - '0');
    if (negative) value = -value;
  }
  if (value < 1) return 1;
  if (value > kMaxHostedPlayers) return kMaxHostedPlayers;
  return int32_t(value);
}

HostThread::HostThread(Kernel::Thread* back) : Kernel::Thread("HostThread", 40, false), back_(back) {
  if (GUI::theGuiSet != nullptr) GUI::theGuiSet->SelectPage("HostScreen");
  Backdrop::InitDoorTransition();
}

void HostThread::OnWake() { Backdrop::InitDoorTransition(); }

// Needs a GUI set, which Run checks before calling. Nothing shared is changed here until the
// session has opened, so the early returns leave the screen as it was.
void HostThread::Host() {
  GUI::GuiSet& gui = *GUI::theGuiSet;
  const char* name = gui.GetText("GAMENAME");
  const char* limitText = gui.GetText("MAX_PLAYERS");
  if (name == nullptr || limitText == nullptr) {
    Platform::MessageBox("ERROR", "ERROR IN GUI FORMATTING", Platform::kMessageBoxOk);
    return;
  }
  Network::Network* net = Network::Network::Instance();
  if (net == nullptr) return;
  // 1.
  const int32_t limit = PlayerLimitFromText(limitText);
  // 2-4. The session makes record 0 this player's under the name the login used (the
  // network's own), host mode, pilots 5, and installs the host's callbacks.
  if (!Match::HostSession(net, Lobby::kHostPort, limit)) return;
  // 5.
  Kill();
  {
    // The network thread adds chat lines under this lock. The block releases it before the wait
    // room is woken and the lobby message sent.
    Kernel::MutexLock players(Match::PlayerDataLock());
    Match::PlayerCount = 1;
    for (Match::ChatLine& line : Match::ChatLines) line.text[0] = '\0';
    // Keeps an earlier sandbox setting from carrying over into the hosted game.
    Match::Settings.sandbox = 0;
  }
  if (Kernel::Thread* room = Kernel::FindThread("WaitRoomThread")) room->Wake();
  Lobby::Send(Lobby::MakeHostGame(name, Match::SettingsNow().commander != 0));
}

void HostThread::Run() {
  GUI::GuiSet* gui = GUI::theGuiSet;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx != nullptr) {
    // Blacks out the whole 800 x 600 screen: the quad is given by its centre and half sizes.
    gfx->Begin2D(0, 0, 800, 600);
    gfx->Colour3(0, 0, 0);
    gfx->DrawQuad(400, 300, 400, 300);
    gfx->Colour3(1, 1, 1);
  }
  // 1.
  if (gui != nullptr) gui->Run(false);
  // 2.
  if (gui != nullptr && gui->LastClickIs("CANCEL")) {
    // Copied first so that nothing after Kill reads this object's members.
    Kernel::Thread* back = back_;
    Kill();
    if (back != nullptr) back->Wake();
  } else if (gui != nullptr && gui->LastClickIs("HOST")) {
    // 3.
    Host();
  }
  // Both click branches fall through to here, so the 2D mode begun above is ended even on the pass
  // that closes the screen.
  if (gfx != nullptr) gfx->End2D();
  Backdrop::DrawDoorTransition();
  Platform::SleepMilliseconds(10);
}

}  // namespace LobbyWait
