// The battlefield view's pointer orders: selecting with a left click, picking a target in
// targeting mode, dragging an own ship's destination inside its envelope, and the right
// button dragging the map.
#include <cstdio>

#include "engine/services/gui/GuiSet.h"
#include "engine/core/Mutex.h"
#include "engine/core/Window.h"
#include "engine/services/input/InputSystem.h"
#include "game/match/Session.h"
#include "game/world/PlayerTable.h"
#include "game/screens/BattleView.h"
#include "game/screens/BattleViewInternal.h"
#include "game/screens/BoardPointer.h"
#include "game/screens/PointerOrders.h"
#include "game/screens/ShipDisplay.h"
#include "game/screens/ShipInfo.h"
#include "game/world/ObjectManager.h"
#include "game/world/Ship.h"

using namespace BattleViewInternal;

namespace {

bool EditPhaseOrSolo() {
  return Match::NetworkModeNow() == 0 || Match::PlanningPhaseNow();
}

// A ship whose destination a drag may move: not out of control, with some course open.
bool TakesCourse(const Ship* ship) { return PointerOrders::WhyNoCourse(*ship) == nullptr; }

// The dragged ship's destination follows the pointer now.
bool DragsNow(const Ship* dragged) {
  return dragged != nullptr && !dragged->IsDead() && EditPhaseOrSolo() && Planning() && Match::ReplayPlayback == 0;
}

bool SeenCloaked(const Ship* ship) { return ship->GetSeenCloak() != 0; }

}  // namespace

// A line about one of the player's own ships: its name, then why.
bool RenderGameThread::SayOfShip(uint32_t id, const char* name, const std::string& why) {
  const int32_t turn = Match::TurnCounter;
  if (turn != saidTurn_) {
    saidThisTurn_.clear();
    saidTurn_ = turn;
  }
  if (!saidThisTurn_.insert({id, why}).second) return false;
  char line[192];
  std::snprintf(line, sizeof line, "%s %s.", name[0] != 0 ? name : "This ship", why.c_str());
  Match::ShowChatLine(-1, line, 1.0f, 0.8f, 0.3f);
  return true;
}

// The last own ship whose planned path passes within 4 pixels of the pointer; only while
// planning, and in a networked game only while moves are being collected.
Ship* RenderGameThread::PathShipUnderPointer(float x, float y) {
  if (!Planning() || Match::ReplayPlayback != 0 || !EditPhaseOrSolo()) return nullptr;
  Ship* found = nullptr;
  Kernel::MutexLock hold(Manager::ObjActionLock());
  int32_t count = 0;
  Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
  for (int32_t i = 0; i < count; ++i) {
    Ship* ship = dynamic_cast<Ship*>(objects[i]);
    if (ship == nullptr || ship->IsDead() || !IsOwn(ship) || !TakesCourse(ship)) continue;
    if (PointerOrders::PathUnder(view, *ship, x, y)) found = ship;
  }
  return found;
}

void RenderGameThread::PointerStep() {
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return;
  const float x = in->MouseX(), y = in->MouseY();
  const bool down = in->MouseButtonDown(0) != 0, wasDown = in->MouseButtonWasDown(0) != 0;
  const Math::Vector3 w = PointerOrders::ScreenToWorld(view, x, y);
  // 1. A target set by this frame's click survives step 6.
  targetSetThisFrame_ = false;
  if (down && !wasDown) {
    pressX_ = x, pressY_ = y;
    pressMoved_ = false;
    dragFollowed_ = false;
    shortSaid_ = false;
    shortSince_ = -1.0;
  } else if (down && !pressMoved_) {
    pressMoved_ = PointerOrders::LeftTheClick(pressX_, pressY_, x, y);
  }
  if (OverClickZone()) {
    // 2. The HUD's ground: ADVANCE (the HUD pass takes its click), the minimap and portrait
    // presses and the armory grid; no battlefield clicks, no pan.
    ClickZonePresses(x, y);
    ArmoryGrid(x, y);
    if (!down) Drop(wasDown);
  } else {
    // 3. The status line of the ship under the pointer, then the left-button rules. A board
    // in draw or erase mode owns the left button here, and so do the item belts while the
    // pointer rests on an item or one is carried.
    StatusTooltip();
    if (BlackboardTakesPointer()) draggedId = 0;
    else if (ShipDisplay::HoveredItem() >= 0 || ShipDisplay::PickedItem() >= 0) {
      if (!down) draggedId = 0;
    } else if (down && !wasDown) {
      // A press on a panel button belongs to the panel: it must not drop the selection the
      // button acts on.
      if (!PointerOnPanelButton() && !PointerOnShipInfo(x, y)) LeftPress(x, y, w);
    } else if (down) {
      if (draggedId != 0 || !PointerOnShipInfo(x, y)) LeftHeld(x, y, w);
    }
    else if (wasDown) Drop(true);
    // 4. The right button drags the map so that it follows the pointer.
    if (in->MouseButtonDown(1) != 0) {
      view.pan.x += (x - previousPointer_.x) / view.zoom;
      view.pan.y += (y - previousPointer_.y) / view.zoom;
    }
    previousPointer_ = Math::Vector3(x, y, 0.0f);
  }
  // 5.
  Camera::ClampToBounds(view);
  // 6. Any left press ends targeting mode; one that set no target clears the old target.
  if (down && !wasDown) {
    Ship* selected = FindShip(view.selectedId);
    if (!targetSetThisFrame_ && selected != nullptr && targetingMode != 0) selected->SetTargetId(0);
    targetingMode = 0;
  }
}

bool RenderGameThread::PointerOnPanelButton() {
  GUI::GuiSet* gui = GUI::theGuiSet;
  if (gui == nullptr) return false;
  for (const auto& page : gui->pages) {
    if (page == nullptr || page->shown == 0) continue;
    for (int32_t i = 0; i < page->buttons.count; ++i) {
      const GUI::PageButton& b = page->buttons.records[i];
      if (b.hovered != 0 && b.hidden == 0) return true;
    }
  }
  return false;
}

// The ship info panel takes the presses on it: its launchers and upgrades act on the ship
// the selection names, which a press on the field behind would drop.
bool RenderGameThread::PointerOnShipInfo(float x, float y) const {
  return shipInfoShown_ && ShipInfo::Covers(shipInfoCentre_, x, y);
}

void RenderGameThread::LeftPress(float x, float y, const Math::Vector3& w) {
  if (targetingMode == 0) view.selectedId = 0;
  Ship* selected = FindShip(view.selectedId);
  // An own ship pressed on that can take no course: the player is told why, rather than left
  // pressing on a ship that does nothing. One that can takes the drag from its body too, so
  // that its reach shows while the button is held.
  const char* noCourse = nullptr;
  char noCourseName[64] = {};
  uint32_t noCourseId = 0;
  Ship* bodyOwn = nullptr;
  {
    Kernel::MutexLock hold(Manager::ObjActionLock());
    int32_t count = 0;
    Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      Ship* ship = dynamic_cast<Ship*>(objects[i]);
      if (ship == nullptr || ship->IsDead()) continue;
      const bool planningOwn = IsOwn(ship) && targetingMode == 0 && Planning() && Match::ReplayPlayback == 0;
      if (planningOwn && (PointerOrders::MarkerUnder(*ship, w) || PointerOrders::BodyUnder(*ship, w))) {
        if (const char* why = PointerOrders::WhyNoCourse(*ship)) {
          noCourse = why;
          noCourseId = ship->GetId();
          std::snprintf(noCourseName, sizeof noCourseName, "%s", ship->GetName());
        } else if (PointerOrders::BodyUnder(*ship, w)) {
          bodyOwn = ship;
        }
      }
      if (PointerOrders::MarkerUnder(*ship, w) && IsOwn(ship) && targetingMode == 0 && Planning()) {
        draggedId = ship->GetId();
        view.selectedId = ship->GetId();
        if (TakesCourse(ship)) break;
        draggedId = 0;
      } else if (PointerOrders::BodyUnder(*ship, w)) {
        const bool ownTeam = ship->GetTeam() == Match::LocalTeam;
        if (targetingMode == 0) {
          if (ownTeam || !SeenCloaked(ship) || Match::ReplayPlayback != 0) view.selectedId = ship->GetId();
        } else if (selected != nullptr && (!SeenCloaked(ship) || ownTeam)) {
          selected->SetTargetId(ship->GetId());
          targetSetThisFrame_ = true;
        }
      }
    }
  }
  if (draggedId == 0 && targetingMode == 0) {
    if (Ship* path = PathShipUnderPointer(x, y)) {
      draggedId = path->GetId();
      view.selectedId = path->GetId();
    } else if (bodyOwn != nullptr) {
      draggedId = bodyOwn->GetId();
      view.selectedId = bodyOwn->GetId();
    }
  }
  const Ship* dragged = FindShip(draggedId);
  if (noCourse != nullptr && (dragged == nullptr || PointerOrders::WhyNoCourse(*dragged) != nullptr)) {
    SayOfShip(noCourseId, noCourseName, noCourse);
    shortSaid_ = true;
  }
}

void RenderGameThread::SayWhyShort(const Ship& ship, const Math::Vector3& w, bool dropped) {
  if (shortSaid_) return;
  const PointerOrders::ShortOf why = PointerOrders::WhyShortOf(ship, w);
  if (why.kind == PointerOrders::ShortOf::kReached) {
    shortSince_ = -1.0;
    return;
  }
  // A drag on its way out of the ship crosses the shortest paths, and one swept round it
  // other reasons: said only where the pointer stays, or is let go.
  if (shortSince_ < 0.0 || why.words != shortWhy_) {
    shortSince_ = Window::runningSeconds;
    shortWhy_ = why.words;
  }
  if (!dropped && Window::runningSeconds - shortSince_ < kShortSaidAfter) return;
  // A reason said already this turn is not said again; another one the drag comes to is.
  if (SayOfShip(ship.GetId(), ship.GetName(), why.words)) shortSaid_ = true;
}

// The drop, on the field or over the HUD: a drag carried on over the panels past the reach
// and let go there leaves its marker on the reach's edge as one let go on the field does, and
// says why just the same. Why is judged where the marker last followed the pointer: by the
// frame that sees the button up, a quick hand may have moved the pointer on (back onto the
// ship, off onto the panels), where the marker never went.
void RenderGameThread::Drop(bool released) {
  if (Ship* dragged = released && dragFollowed_ ? FindShip(draggedId) : nullptr; DragsNow(dragged))
    SayWhyShort(*dragged, dragPoint_, true);
  draggedId = 0;
}

void RenderGameThread::LeftHeld(float x, float y, const Math::Vector3& w) {
  // Held still, a press is a click: what it selected stays selected and no plan changes, even
  // where it lies on a ship's path (a ship's path starts at its centre).
  if (!pressMoved_) return;
  Ship* dragged = FindShip(draggedId);
  if (DragsNow(dragged)) {
    // The plan cannot change while the move message is being built.
    Kernel::MutexLock phase(Match::GamePhaseLock());
    PointerOrders::DragDestination(*dragged, w);
    dragPoint_ = w;
    dragFollowed_ = true;
    SayWhyShort(*dragged, w, false);
    return;
  }
  {
    Kernel::MutexLock hold(Manager::ObjActionLock());
    int32_t count = 0;
    Manager::BasicObj* const* objects = Manager::TheObjectManager.GetObjects(&count);
    for (int32_t i = 0; i < count; ++i) {
      Ship* ship = dynamic_cast<Ship*>(objects[i]);
      if (ship == nullptr || ship->IsDead() || !IsOwn(ship) || !PointerOrders::MarkerUnder(*ship, w)) continue;
      Ship* selected = FindShip(view.selectedId);
      if (selected != nullptr && (targetingMode != 0 || selected->GetTargetId() == ship->GetId())) {
        selected->SetTargetId(ship->GetId());
        targetSetThisFrame_ = true;
      } else if (targetingMode == 0) {
        view.selectedId = ship->GetId();
      }
      if (view.selectedId == ship->GetId() && targetingMode == 0 && Planning()) {
        draggedId = ship->GetId();
        if (TakesCourse(ship)) break;
        draggedId = 0;
      }
    }
  }
  if (draggedId == 0 && targetingMode == 0) {
    if (Ship* path = PathShipUnderPointer(x, y)) {
      draggedId = path->GetId();
      view.selectedId = path->GetId();
    }
  }
}
