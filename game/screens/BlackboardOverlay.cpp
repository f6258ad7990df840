/*
 * Runs one drawing board per frame: it reads its on/off key, draws its label and stored strokes,
 * then turns mouse movement into new strokes or erasures. Run builds a Pointer from the input and
 * hands it to HandlePointer, which changes the board's table under the player data lock and then
 * sends the change out. Both boards share the last draw and erase points. The battlefield view
 * learns through BlackboardTakesPointer whether a board wants the left button, using the static
 * pointers that the constructor sets and the destructor clears.
 */
#include "game/screens/BlackboardOverlay.h"

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/Blackboard.h"
#include "game/world/PlayerTable.h"
#include "game/match/Session.h"
#include "game/screens/BattleView.h"
#include "game/screens/BoardPointer.h"
#include "game/screens/Camera.h"
#include "game/screens/ScreenArt.h"

bool BlackboardTakesPointer() {
  for (const BlackboardThread* b : {BlackboardThread::TeamBoard, BlackboardThread::GlobalBoard})
    if (b != nullptr && b->IsBusy()) return true;
  return false;
}

BlackboardThread* BlackboardThread::TeamBoard = nullptr;
BlackboardThread* BlackboardThread::GlobalBoard = nullptr;
Math::Vector3 BlackboardThread::lastDrawPoint;
Math::Vector3 BlackboardThread::lastErasePoint;

namespace {
// Leaves out z and the square root, so callers compare with a squared limit: 100 stands for 10
// pixels, 400 for 20.
float Squared(const Math::Vector3& a, const Math::Vector3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y;
  return dx * dx + dy * dy;
}
}  // namespace

BlackboardThread::BlackboardThread(int32_t flag) : Kernel::Thread("BlackboardThread", 50, false) {
  // Exactly 1 selects the team board; any other value makes a global board.
  teamBoard = flag == 1 ? 1 : 0;
  (teamBoard != 0 ? TeamBoard : GlobalBoard) = this;
}

// The view asks the boards whether they take its clicks: a board gone is asked no more.
BlackboardThread::~BlackboardThread() {
  // The comparison matters when a second board of the same kind exists: the pointer then names the
  // newer one and must survive the older one's end.
  if (TeamBoard == this) TeamBoard = nullptr;
  if (GlobalBoard == this) GlobalBoard = nullptr;
}

// Inverse of Camera::WorldToScreen. With zoom 0.5 and an x offset of -400, mouse x 500 gives 100 /
// 0.5 + 400 = 600. A zoom of zero is taken as 1 to avoid the division by zero.
Math::Vector3 BlackboardThread::ScreenToWorld(const Math::Vector3& s, float zoom, const Math::Vector3& offsets) {
  if (zoom == 0.0f) zoom = 1.0f;
  return Math::Vector3((s.x - 400.0f) / zoom - offsets.x, (s.y - 300.0f) / zoom - offsets.y, 0.0f);
}

void BlackboardThread::ToggleEnabled() {
  enabled = enabled != 0 ? 0 : 1;
  // A board switched off must leave both modes, or IsBusy would go on claiming the left button.
  if (enabled == 0) drawMode = eraseMode = 0;
}

void BlackboardThread::HandlePointer(const Pointer& p, float zoom, const Math::Vector3& offsets) {
  // 9.
  if (p.drawKey) {
    // The modes exclude each other. If both keys go down in one frame, the erase key is handled
    // last, so the board ends in erase mode whatever it was in before.
    drawMode = drawMode != 0 ? 0 : 1;
    if (drawMode != 0) eraseMode = 0;
  }
  if (p.eraseKey) {
    eraseMode = eraseMode != 0 ? 0 : 1;
    if (eraseMode != 0) drawMode = 0;
  }
  if (!p.down) return;
  // 10.
  if (drawMode != 0) {
    // The first frame of a press just records the starting point; a stroke needs a second point
    // more than 10 pixels away. Measuring in pixels keeps the spacing on screen equal at both zoom
    // levels.
    if (!p.wasDown) {
      lastDrawPoint = Math::Vector3(p.mouse.x, p.mouse.y, 0);
    } else if (Squared(p.mouse, lastDrawPoint) > 100.0f) {
      const Math::Vector3 now = ScreenToWorld(p.mouse, zoom, offsets);
      const Math::Vector3 last = ScreenToWorld(lastDrawPoint, zoom, offsets);
      {
        // Run walks the strokes under this same lock. The scope ends before the send, so the lock
        // is not held for it.
        Kernel::MutexLock players(Match::PlayerDataLock());
        Blackboard::AddStroke(Blackboard::Of(teamBoard), now.x, now.y, last.x, last.y);
      }
      Match::SendBlackboardStroke(teamBoard, now, last);
      lastDrawPoint = Math::Vector3(p.mouse.x, p.mouse.y, 0);
    }
    return;
  }
  // 11.
  if (eraseMode != 0) {
    if (!p.wasDown) {
      lastErasePoint = Math::Vector3(p.mouse.x, p.mouse.y, 0);
    } else if (Squared(p.mouse, lastErasePoint) > 400.0f) {
      const Math::Vector3 now = ScreenToWorld(p.mouse, zoom, offsets);
      {
        Kernel::MutexLock players(Match::PlayerDataLock());
        Blackboard::EraseAt(Blackboard::Of(teamBoard), now);
      }
      Match::SendBlackboardErase(teamBoard, now);
      lastErasePoint = Math::Vector3(p.mouse.x, p.mouse.y, 0);
    }
  }
}

void BlackboardThread::Run() {
  // 1.
  if (TheRenderGameThread == nullptr || TheRenderGameThread->IsSleeping()) {
    Sleep(-1);
    return;
  }
  Input::InputSystem* in = Input::InputSystem::Get();
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  GUI::Font* font = Screens::Font();
  // 2.
  if (in != nullptr && in->KeyPressed(teamBoard != 0 ? 0x3F : 0x42) != 0) ToggleEnabled();
  if (gfx == nullptr) return;
  // 3.
  gfx->Begin2D(-400, -300, 400, 300);
  gfx->Colour3(1, 1, 1);
  const float textX = teamBoard != 0 ? -250.0f : -234.0f;
  const bool text = font != nullptr && font->IsLoaded();
  // 4.
  if (enabled == 0) {
    // Returning here also skips HandlePointer, so the draw and erase keys do nothing while the
    // board is off. End2D still has to close the Begin2D above.
    if (text) font->DrawText(textX, -300, 1.0f, false, teamBoard != 0 ? "Blackboard Disabled" : "Global Blackboard Disabled");
    gfx->End2D();
    return;
  }
  // 5.
  if (text && drawMode != 0)
    font->DrawText(textX, -300, 1.0f, false, teamBoard != 0 ? "Blackboard Active (Draw)" : "Global Blackboard Active (Draw)");
  if (text && eraseMode != 0)
    font->DrawText(textX, -300, 1.0f, false, teamBoard != 0 ? "Blackboard Active (Erase)" : "Global Blackboard Active (Erase)");
  // 6.
  const Camera::View& view = TheRenderGameThread->view;
  const float zoom = view.zoom;
  const Math::Vector3 offsets(view.pan.x + Camera::kOffsetX, view.pan.y + Camera::kOffsetY, 0.0f);
  // Strokes are kept in world units, so the matrix places them at zoom * (point + offsets) around
  // the screen centre. The pop below restores the plain screen projection.
  gfx->PushMatrix();
  gfx->Scale(zoom, zoom, 1);
  gfx->Translate(offsets.x, offsets.y, 0);
  // 7.
  if (teamBoard != 0) {
    const float* c = Screens::TeamColour(Match::LocalTeam);
    gfx->Colour3(c[0], c[1], c[2]);
  } else {
    gfx->Colour3(0.6f, 0.6f, 0.6f);
  }
  // 8.
  {
    Kernel::MutexLock players(Match::PlayerDataLock());
    for (const Blackboard::Stroke& s : Blackboard::Of(teamBoard).strokes)
      if (s.inUse != 0) gfx->DrawLine(s.a, s.b);
  }
  gfx->PopMatrix();
  gfx->Colour3(1, 1, 1);
  // 9-11.
  if (in != nullptr) {
    Pointer p{};
    p.drawKey = in->KeyPressed(teamBoard != 0 ? 0x3D : 0x40) != 0;
    p.eraseKey = in->KeyPressed(teamBoard != 0 ? 0x3E : 0x41) != 0;
    p.down = in->MouseButtonDown(0) != 0;
    p.wasDown = in->MouseButtonWasDown(0) != 0;
    p.mouse = Math::Vector3(in->MouseX(), in->MouseY(), 0);
    HandlePointer(p, zoom, offsets);
  }
  // 12.
  gfx->End2D();
}
