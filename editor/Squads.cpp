/*
 * Keeps the mission's squads in a packed array and edits them on the map, in a side panel and
 * through context menus. The menu callbacks receive one integer, so they reach the module through
 * the static instance and merely set a mode or a field; Edit then carries the mode out on later
 * mouse presses and releases. Squads refer to each other by array index, as do active, copySource,
 * warpTarget and panelSquad, so deleting a squad must renumber them all. Edit and Panel call
 * ForgetStale before they use those indices. DrawDesign shows the ship design named by the slot
 * chosen in the panel.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/EditorState.h"
#include "editor/GameDataLoader.h"
#include "editor/Modules.h"
#include "engine/core/Matrix4.h"
#include "engine/core/TrigTables.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/gui/Menu.h"
#include "engine/services/gui/Tooltip.h"
#include "engine/services/input/InputSystem.h"

namespace Editor {

// Set by the constructor and cleared by the destructor; the callbacks test it for null before use.
SquadModule* SquadModule::instance = nullptr;

namespace {

// Half of the squad box along its facing, so the box is 80 units deep whatever the ship count.
constexpr float kHalfDepth = 40.0f;
constexpr float kWhite[3] = {1.0f, 1.0f, 1.0f};

// A team from a file or a panel is checked before it picks a colour.
const float* TeamColour(int32_t team) { return team >= 0 && team < MissionFile::kTeamCount ? kTeamColours[team] : kWhite; }

// The field is a fixed array that may be full with no terminating zero, so the length is bounded
// by its size.
std::string SlotType(const MissionFile::SquadRecord& s, int32_t slot) {
  const auto& field = s.shipTypes[size_t(slot)];
  return std::string(field.data(), strnlen(field.data(), field.size()));
}

// The design a slot names; -1 when the game data has none of that name.
int32_t SlotDesign(const MissionFile::SquadRecord& s, int32_t slot) { return FindShipDesign(SlotType(s, slot).c_str()); }

// A type that names no design (a file made with other game data) shows the random picture.
uint32_t SlotPicture(const MissionFile::SquadRecord& s, int32_t slot) {
  const int32_t d = SlotDesign(s, slot);
  return d >= 0 ? Items::Current().designs[d].picture : randomShipTexture;
}

// Limits the count for drawing and hit tests to 1 through kMaxShips without changing the record
// itself.
int32_t ShipCount(const MissionFile::SquadRecord& s) {
  return s.shipCount < 1 ? 1 : s.shipCount > MissionFile::kMaxShips ? MissionFile::kMaxShips : s.shipCount;
}

// Pressed and Released are true on a change of the button, not while it stays down or up. Setting
// the "was down" state to 1 by hand uses up a press for the rest of the pass.
bool Pressed(const Input::InputSystem* in, int8_t b) { return in->MouseButtonDown(b) != 0 && in->MouseButtonWasDown(b) == 0; }
bool Released(const Input::InputSystem* in, int8_t b) { return in->MouseButtonDown(b) == 0 && in->MouseButtonWasDown(b) != 0; }

}  // namespace

SquadModule::SquadModule() {
  instance = this;
  // Slot offsets (side, back): the wings trail the lead at 10 degrees, 60 units apart.
  Math::BuildTrigTables();
  // The tables are indexed in whole degrees and must be built before this read. SquadHalfWidth
  // reads the same entry.
  const float c = Math::CosTable[10], s = Math::SinTable[10];
  // Row n - 1 holds the offsets for n ships, and entries not listed are zero. With cos 10 about
  // 0.985 and sin 10 about 0.174, the wings of three ships sit at about (59.1, 10.4) and (-59.1,
  // 10.4).
  const float table[5][5][2] = {
      {{0, 0}},
      {{-30, 0}, {30, 0}},
      {{0, 0}, {60 * c, 60 * s}, {-60 * c, 60 * s}},
      {{-30, 0}, {30, 0}, {-(0.5f + c) * 60, 60 * s}, {(0.5f + c) * 60, 60 * s}},
      {{0, 0}, {60 * c, 60 * s}, {-60 * c, 60 * s}, {120 * c, 120 * s}, {-120 * c, 120 * s}},
  };
  std::memcpy(formation, table, sizeof formation);
  GUI::TreeItem* ships = GUI::Tree::AddItem(menu, nullptr, "Ships", nullptr, nullptr, nullptr, 0);
  const Items::Tables& t = Items::Current();
  for (int32_t d = 0; d < t.designCount && d < Items::kDesigns; ++d) {
    // The design's index travels as the item's value and comes back as the argument of
    // SetShipType.
    GUI::Tree::AddItem(menu, ships, t.designs[d].name, nullptr, &SquadModule::SetShipType, nullptr, d);
  }
  GUI::Tree::AddItem(menu, nullptr, "Create Squad", nullptr, &SquadModule::BeginPlacing, nullptr, 0);
}

SquadModule::~SquadModule() {
  // A newer module may have taken over the pointer, and destroying an older one must not clear it.
  if (instance == this) instance = nullptr;
}

// The sideways offset of the outermost ship in the standard formation plus a margin of 20. Two
// ships give 30 + 20 = 50, and five give about 118.2 + 20 = 138.2.
float SquadHalfWidth(int32_t ships) {
  const float c = Math::CosTable[10];
  switch (ships) {
    case 1: return 20.0f;
    case 2: return 50.0f;
    case 3: return 60.0f * c + 20.0f;
    case 4: return (0.5f + c) * 60.0f + 20.0f;
    default: return 120.0f * c + 20.0f;
  }
}

MissionFile::SquadRecord SquadModule::NewRecord(float x, float y) {
  MissionFile::SquadRecord r;
  r.position = Math::Vector3(x, y, 0.0f);
  r.facing = Math::Vector3(0.0f, -1.0f, 0.0f);
  r.shipCount = 3;
  for (auto& type : r.shipTypes) std::strncpy(type.data(), kRandomDesignName, type.size());
  r.team = 0;
  r.link = -1;
  // The five-ship row also suits the count of 3 set above, because its first three offsets equal
  // the three-ship row. The remaining two slots get usable positions as well.
  if (instance != nullptr) std::memcpy(r.offsets.data(), instance->formation[4], sizeof instance->formation[4]);
  return r;
}

void SquadModule::Reset() {
  RecordModule::Reset();
  // These refer to squads by index, so they must not outlive the records they were set for.
  active = -1;
  rotating = linking = copying = 0;
  copySource = -1;
  panelSquad = panelSlot = -1;
  warpTarget = -1;
}

// Returns the new squad's index, or -1 when the point is off the map or the array is full. Callers
// store the result straight into active, where -1 means none.
int32_t SquadModule::AddSquad(float x, float y) {
  if (!MissionFile::InsideMap(x, y) || count >= kCapacity) return -1;
  records[size_t(count)] = NewRecord(x, y);
  return count++;
}

// Fills the gap with the last record, so the array stays packed but its order changes. Deleting
// squad 1 of 5 clears links to 1, turns links to 4 into links to 1, copies record 4 over record 1
// and leaves a count of 4.
void SquadModule::DeleteSquad(int32_t k) {
  if (k < 0 || k >= count) return;
  const int32_t last = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    int32_t& link = records[size_t(i)].link;
    // This test comes first so that deleting the last squad clears its links: they are already -1
    // when compared with last.
    if (link == k) link = -1;
    if (link == last) link = k;
  }
  records[size_t(k)] = records[size_t(last)];
  --count;
  // The module's own indices follow the records the same way: one on the deleted squad is
  // forgotten, one on the moved squad follows it.
  auto follow = [k, last](int32_t& index) {
    if (index == k) index = -1;
    else if (index == last) index = k;
  };
  follow(active);
  follow(copySource);
  follow(warpTarget);
  // The old index is kept because follow overwrites it. The chosen slot is forgotten if the shown
  // squad was deleted, but kept if that squad merely moved.
  const int32_t shown = panelSquad;
  follow(panelSquad);
  if (shown == k) panelSlot = -1;
  // Rotating and linking act on the active squad, so neither mode may stay on without one.
  if (active < 0) rotating = linking = 0;
  if (copySource < 0) copying = 0;
}

// Covers a count that shrank by another way than DeleteSquad, such as loading a shorter mission.
// An index still below count is kept, even if it now names a different squad.
void SquadModule::ForgetStale() {
  auto stale = [this](int32_t index) { return index >= count; };
  if (stale(active)) active = -1, rotating = linking = 0;
  if (stale(copySource)) copySource = -1, copying = 0;
  if (stale(warpTarget)) warpTarget = -1;
  if (stale(panelSquad)) panelSquad = panelSlot = -1;
}

void SquadModule::DropOutsideSquads() {
  for (int32_t i = 0; i < count;) {
    const Math::Vector3& p = records[size_t(i)].position;
    // The index does not advance after a deletion, since the former last squad now sits at i and
    // still has to be tested.
    if (!MissionFile::InsideMap(p.x, p.y)) DeleteSquad(i);
    else ++i;
  }
}

bool SquadModule::Load(Core::ByteReader& in, std::string* error) {
  // Reading goes into a local list, so a failed read returns before the present squads are
  // touched.
  std::vector<MissionFile::SquadRecord> read;
  if (!MissionFile::ReadSquads(in, read, error)) return false;
  SetRecords(read);
  DropOutsideSquads();
  ForgetStale();
  return true;
}

void SquadModule::Save(Core::ByteWriter& out) {
  // This removes the squads from the editor too, not just from the saved output.
  DropOutsideSquads();
  MissionFile::WriteSquads(out, Records());
}

// Callbacks --------------------------------------------------------------------------------

void SquadModule::SetShipType(GUI::TreeItem*, intptr_t design) {
  SquadModule* m = instance;
  if (m == nullptr || m->panelSquad < 0 || m->panelSquad >= m->count) return;
  if (m->panelSlot < 0 || m->panelSlot >= MissionFile::kMaxShips) return;
  const Items::Tables& t = Items::Current();
  // The value is checked against the current tables, because it indexes the design array below.
  if (design < 0 || design >= t.designCount || design >= Items::kDesigns) return;
  auto& type = m->records[size_t(m->panelSquad)].shipTypes[size_t(m->panelSlot)];
  // Clearing the field first and copying at most size - 1 characters guarantees a terminating zero
  // and leaves nothing of a longer old name behind.
  type.fill('\0');
  std::strncpy(type.data(), t.designs[design].name, type.size() - 1);
}

void SquadModule::BeginPlacing(GUI::TreeItem*, intptr_t) {
  // The squad is created by the next left press that Edit sees.
  if (instance != nullptr) instance->placing = 1;
}

namespace {
// Menu entries carry a squad index, and this checks it against the present count when the entry is
// used.
SquadModule* Valid(intptr_t k) {
  SquadModule* m = SquadModule::instance;
  return m != nullptr && k >= 0 && k < m->count ? m : nullptr;
}
}  // namespace

void SquadModule::DeleteEntry(intptr_t k) {
  if (SquadModule* m = Valid(k)) m->DeleteSquad(int32_t(k));
}

void SquadModule::BeginEdit(intptr_t k) {
  SquadModule* m = Valid(k);
  if (m == nullptr) return;
  SelectModule(m);
  m->panelSquad = int32_t(k);
  // Starts with the lead slot chosen, so the inspector and the ship tree have a slot to work on at
  // once.
  m->panelSlot = 0;
}

void SquadModule::BeginLink(intptr_t k) {
  SquadModule* m = Valid(k);
  if (m == nullptr) return;
  // The active squad is the one that will hold the link. Edit completes it on a left release over
  // another squad.
  m->active = int32_t(k);
  m->linking = 1;
}

void SquadModule::BeginRotate(intptr_t k) {
  SquadModule* m = Valid(k);
  if (m == nullptr) return;
  m->active = int32_t(k);
  m->rotating = 1;
}

void SquadModule::OpenWarpMenu(intptr_t k) {
  SquadModule* m = Valid(k);
  if (m == nullptr) return;
  // The entries of the second menu carry the warp value, so the squad has to be remembered here
  // for SetWarp.
  m->warpTarget = int32_t(k);
  GUI::Menu::Clear();
  static const char* const kLabels[11] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
  for (int32_t v = 0; v <= 10; ++v) GUI::Menu::AddEntry(kLabels[v], &SquadModule::SetWarp, v);
  GUI::Menu::Open();
}

void SquadModule::SetWarp(intptr_t value) {
  SquadModule* m = instance;
  // Both parts are checked again: the value must fit the menu's range, and the remembered squad
  // must still exist.
  if (m == nullptr || value < 0 || value > 10 || m->warpTarget < 0 || m->warpTarget >= m->count) return;
  m->records[size_t(m->warpTarget)].arrival = int8_t(value);
}

void SquadModule::TogglePickable(intptr_t k) {
  if (SquadModule* m = Valid(k)) {
    uint8_t& locked = m->records[size_t(k)].unpickable;
    locked = locked == 0 ? 1 : 0;
  }
}

void SquadModule::BeginCopy(intptr_t k) {
  SquadModule* m = Valid(k);
  if (m == nullptr) return;
  m->copying = 1;
  // The source has its own index because Edit resets active to -1 while no drag, turn or link is
  // going on.
  m->copySource = int32_t(k);
}

// Editing on the map ------------------------------------------------------------------------

namespace {

void OpenContextMenu(SquadModule& m, int32_t i) {
  MissionFile::SquadRecord& s = m.records[size_t(i)];
  GUI::Menu::Clear();
  GUI::Menu::AddEntry("Delete", &SquadModule::DeleteEntry, i);
  GUI::Menu::AddEntry("Edit", &SquadModule::BeginEdit, i);
  GUI::Menu::AddEntry("Link", &SquadModule::BeginLink, i);
  GUI::Menu::AddEntry("Rotate", &SquadModule::BeginRotate, i);
  GUI::Menu::AddEntry("Set Warp", &SquadModule::OpenWarpMenu, i);
  // The entry names the present state: a locked squad is one no player may pick.
  GUI::Menu::AddEntry(s.unpickable == 0 ? "Pickable" : "Locked", &SquadModule::TogglePickable, i);
  GUI::Menu::AddEntry("Copy", &SquadModule::BeginCopy, i);
  // Unlike the other entries, this one passes the address of the record's id field rather than the
  // squad's index.
  GUI::Menu::AddEntry("Assign ID", &BeginAssignId, reinterpret_cast<intptr_t>(s.id.data()));
  GUI::Menu::Open();
}

// The head sits at the middle of the line, as two strokes turned 135 and 225 degrees from its
// direction. From (0, 0) to (100, 0) with a stroke of 50, they run from (50, 0) to about (14.6,
// 35.4) and (14.6, -35.4).
void DrawArrow(Gfx::GfxEngine* gfx, Math::Vector3 from, Math::Vector3 to, float stroke) {
  gfx->DrawLine(from, to);
  const float dx = to.x - from.x, dy = to.y - from.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Two squads on the same spot give no direction, and the division by length below would fail.
  if (length <= 0.0f) return;
  const Math::Vector3 mid(from.x + dx * 0.5f, from.y + dy * 0.5f, 0.0f);
  for (float degrees : {135.0f, 225.0f}) {
    const float r = degrees * 3.14159265f / 180.0f;
    const float px = (dx * std::cos(r) - dy * std::sin(r)) / length, py = (dx * std::sin(r) + dy * std::cos(r)) / length;
    gfx->DrawLine(mid, Math::Vector3(mid.x + stroke * px, mid.y + stroke * py, 0.0f));
  }
}

}  // namespace

void SquadModule::Edit(float mouseX, float mouseY, float scale) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (in == nullptr) return;
  ForgetStale();

  // 1, 2. Placing, then copying: one press may serve both, in that order.
  if (Pressed(in, 0) && placing != 0) {
    // A refused position gives -1, and placing ends all the same, so one press is one attempt.
    active = AddSquad(mouseX, mouseY);
    placing = 0;
  }
  if (Pressed(in, 0) && copying != 0) {
    const int32_t n = copySource >= 0 && copySource < count ? AddSquad(mouseX, mouseY) : -1;
    active = n;
    if (n != -1) {
      // The whole record is copied, including team, link, arrival and id, so the position has to
      // be set again afterwards.
      records[size_t(n)] = records[size_t(copySource)];
      records[size_t(n)].position = Math::Vector3(mouseX, mouseY, 0.0f);
    }
    copying = 0;
  }
  // 3.
  if (gfx != nullptr && (placing != 0 || copying != 0)) {
    gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->DrawQuad(mouseX, mouseY, 32.0f, 32.0f);
  }

  // 4.
  for (int32_t i = 0; i < count; ++i) {
    MissionFile::SquadRecord& s = records[size_t(i)];
    const int32_t n = ShipCount(s);
    const float w = SquadHalfWidth(n);
    const float mx = mouseX - s.position.x, my = mouseY - s.position.y;
    // Turns the mouse offset into the squad's own axes, u sideways and v backwards. With facing
    // (0, -1) they equal mx and my; with facing (1, 0), a mouse 30 units ahead gives u = 0 and v =
    // -30. This relies on the facing having unit length.
    const float u = mx * -s.facing.y + my * s.facing.x, v = -(mx * s.facing.x + my * s.facing.y);
    const bool hovered = std::fabs(u) < w && std::fabs(v) < kHalfDepth;
    const float* colour = TeamColour(s.team);
    if (hovered) {
      // Null stands for the hover grey chosen further down.
      colour = nullptr;
      if (Released(in, 1)) OpenContextMenu(*this, i);
      // A squad already being dragged keeps the mouse, even when it passes over others.
      if (Pressed(in, 0) && (active == -1 || active == i) && rotating == 0 && linking == 0) {
        active = i;
        in->SetMouseButtonWasDown(0, 1);
        s.position.x = mouseX;
        s.position.y = mouseY;
      }
      // The linking mode is left on here and ended after the loop, so this test must run before
      // that reset.
      if (Released(in, 0) && linking != 0 && i != active && active >= 0 && active < count) {
        records[size_t(active)].link = i;
      }
    } else if (i == panelSquad && IsSelectedModule(this)) {
      colour = kWhite;
    }
    if (gfx != nullptr) {
      // Everything up to PopMatrix is drawn in the squad's own axes, so the box and the ship
      // offsets need no turning of their own.
      gfx->PushMatrix();
      gfx->Translate(s.position.x, s.position.y, 0.0f);
      gfx->MultMatrix(LookAtMatrix(s.facing));
      if (colour == nullptr) gfx->Colour4(0.8f, 0.8f, 0.8f, 1.0f);
      else gfx->Colour4(colour[0], colour[1], colour[2], 1.0f);
      gfx->SetLineWidth(1.0f);
      gfx->SetLineSmooth(false);
      auto line = [gfx](float x0, float y0, float x1, float y1) {
        gfx->DrawLine(Math::Vector3(x0, y0, 0.0f), Math::Vector3(x1, y1, 0.0f));
      };
      line(w, kHalfDepth, -w, kHalfDepth);
      line(w, -kHalfDepth, w, kHalfDepth);
      line(-w, -kHalfDepth, w, -kHalfDepth);
      line(-w, kHalfDepth, -w, -kHalfDepth);
      if (s.unpickable != 0) {
        gfx->Colour4(1.0f, 0.0f, 0.0f, 1.0f);
        line(w, -kHalfDepth, -w, kHalfDepth);
        line(-w, -kHalfDepth, w, kHalfDepth);
      }
      gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
      for (int32_t j = 0; j < n; ++j) {
        // Offsets come from the record rather than the module's formation table, so a loaded squad
        // keeps its own arrangement.
        gfx->DrawTexturedQuad(s.offsets[size_t(j)][0], s.offsets[size_t(j)][1], 16.0f, 16.0f, SlotPicture(s, j));
      }
      gfx->PopMatrix();
    }
    // 4.9. A link takes the linked squad's team, and a chain shortens by one step a frame.
    if (s.link < -1 || s.link >= count) s.link = -1;
    if (s.link != -1) {
      // With links 0 to 1 and 1 to 2, the first pass gives squad 0 the team squad 1 had and
      // relinks it to 2, while squad 1 takes the team of 2. On the second pass squad 0 takes that
      // team as well.
      const MissionFile::SquadRecord& target = records[size_t(s.link)];
      if (s.team != target.team) s.team = target.team;
      if (target.link != -1 && target.link >= 0 && target.link < count) s.link = target.link;
      if (gfx != nullptr) {
        gfx->Colour4(0.8f, 0.2f, 0.6f, 1.0f);
        DrawArrow(gfx, s.position, records[size_t(s.link)].position, 50.0f);
        gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
      }
    }
    if (gfx != nullptr && textFont != nullptr && (s.arrival > 0 || s.id[0] != 0)) {
      gfx->Begin2D(0, 0, 800, 600);
      if (s.arrival > 0) {
        // Converts the map position to the 800 by 600 text screen opened above.
        const float x = kScale * s.position.x + kViewCentreX, y = kScale * s.position.y + kViewCentreY;
        gfx->Colour4(0.0f, 0.0f, 1.0f, 1.0f);
        // The blue copy, one unit lower and to the right, goes first so that the white number lies
        // over it as a shadowed text.
        textFont->DrawTextF(x + 1.0f, y + 31.0f, 1.0f, true, "%i", int(s.arrival));
        gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
        textFont->DrawTextF(x, y + 30.0f, 1.0f, true, "%i", int(s.arrival));
      }
      gfx->End2D();
      DrawRecordId(s.id, s.position, scale);
    }
    // 4.12. A turn released on the centre itself keeps the facing it had.
    if (i == active && rotating != 0) {
      const float dx = mouseX - s.position.x, dy = mouseY - s.position.y;
      const float length = std::sqrt(dx * dx + dy * dy);
      // Dividing by the length keeps the facing a unit vector, as the hover test needs.
      if (length >= 1e-3f) s.facing = Math::Vector3(dx / length, dy / length, 0.0f);
      if (gfx != nullptr) gfx->DrawLine(s.position, Math::Vector3(mouseX, mouseY, 0.0f));
    }
    if (i == active && linking != 0 && gfx != nullptr) {
      gfx->Colour4(1.0f, 0.0f, 1.0f, 1.0f);
      gfx->DrawLine(s.position, Math::Vector3(mouseX, mouseY, 0.0f));
      gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    }
  }

  // 5.
  const bool leftDown = in->MouseButtonDown(0) != 0;
  // Moves the held squad without a hover test, so a fast mouse cannot leave it behind.
  if (active >= 0 && active < count && leftDown && rotating == 0 && linking == 0) {
    records[size_t(active)].position.x = mouseX;
    records[size_t(active)].position.y = mouseY;
  } else if (rotating == 0 && linking == 0) {
    active = -1;
  } else if (rotating != 0) {
    // A turn lasts until the left button is released; the facing was already updated in the loop.
    if (Released(in, 0)) active = -1, rotating = 0;
  } else if (Released(in, 0)) {
    // Reached on a release anywhere, so letting go over empty map ends linking and leaves the old
    // link as it was.
    active = -1;
    linking = 0;
  }
}

// The panel -------------------------------------------------------------------------------

void SquadModule::Panel(Math::Vector3 point) {
  ForgetStale();
  if (panelSquad < 0) return;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  // ForgetStale has dropped an index at or above count and the test above a negative one, so this
  // access is in range.
  MissionFile::SquadRecord& s = records[size_t(panelSquad)];
  const float px = point.x, py = point.y;

  // 1. Team.
  if (GUI::DoButton(px + 150.0f, py + 16.0f, 0.0f, wideButtonSkin, nullptr, true, false)) {
    // Steps through the teams and wraps from the last to 0. A team outside the range also goes to
    // 0.
    s.team = s.team >= 0 && s.team < MissionFile::kTeamCount - 1 ? s.team + 1 : 0;
  }
  if (gfx != nullptr) {
    const float* c = TeamColour(s.team);
    gfx->Colour4(c[0], c[1], c[2], 1.0f);
    gfx->DrawQuad(px + 150.0f, py + 16.0f, 40.0f, 10.0f);
    gfx->Colour4(0.0f, 0.0f, 0.0f, 1.0f);
    if (textFont != nullptr) textFont->DrawText(px + 150.0f, py + 16.0f, 1.0f, true, "Team");
    gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
  }
  // 2. Ship count: the slots in use take the formation of the new count.
  if (GUI::DoButton(px + 50.0f, py + 16.0f, 0.0f, wideButtonSkin, nullptr, true, false)) {
    // Steps from 1 to kMaxShips and back to 1, and a count outside that range restarts at 1.
    s.shipCount = s.shipCount >= 1 && s.shipCount < MissionFile::kMaxShips ? s.shipCount + 1 : 1;
    for (int32_t j = 0; j < s.shipCount; ++j) {
      // Going from two ships to three uses row 2. Slots beyond the new count keep their old
      // offsets.
      s.offsets[size_t(j)][0] = formation[s.shipCount - 1][j][0];
      s.offsets[size_t(j)][1] = formation[s.shipCount - 1][j][1];
    }
  }
  if (textFont != nullptr && gfx != nullptr) textFont->DrawTextF(px + 50.0f, py + 16.0f, 1.0f, true, "NumShips: %i", int(s.shipCount));

  // 3. The formation, half size and not turned; a slot is chosen by a left release on it.
  const float cx = px + 100.0f, cy = py + 42.0f;
  // The formation is drawn at half size, so the mouse distance is doubled to match the offsets: 15
  // units right of the centre hits a ship at offset 30. Without input the huge value matches no
  // slot.
  const float pmx = in != nullptr ? (in->MouseX() - cx) * 2.0f : 1e9f;
  const float pmy = in != nullptr ? (in->MouseY() - cy) * 2.0f : 1e9f;
  int32_t tooltipDesign = -1;
  if (gfx != nullptr) {
    gfx->PushMatrix();
    gfx->Translate(cx, cy, 0.0f);
    gfx->Scale(0.5f, 0.5f, 0.5f);
  }
  const int32_t n = ShipCount(s);
  for (int32_t j = 0; j < n; ++j) {
    const float ox = s.offsets[size_t(j)][0], oy = s.offsets[size_t(j)][1];
    if (gfx != nullptr) {
      gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
      gfx->DrawTexturedQuad(ox, oy, 16.0f, 16.0f, SlotPicture(s, j));
    }
    if (std::fabs(pmx - ox) < 16.0f && std::fabs(pmy - oy) < 16.0f) {
      if (gfx != nullptr) {
        gfx->Colour4(0.5f, 0.5f, 0.5f, 0.5f);
        gfx->DrawQuad(ox, oy, 16.0f, 16.0f);
      }
      // Only remembered here, so that the tooltip is requested after the half-size matrix has been
      // removed.
      tooltipDesign = SlotDesign(s, j);
      if (in != nullptr && Released(in, 0)) panelSlot = j;
    }
    if (j == panelSlot && gfx != nullptr) {
      gfx->Colour4(1.0f, 1.0f, 1.0f, 0.5f);
      gfx->DrawQuad(ox, oy, 16.0f, 16.0f);
    }
  }
  if (gfx != nullptr) {
    gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->PopMatrix();
  }
  // 4, 5. Only a slot whose type names a design has a tooltip and an inspector.
  if (tooltipDesign >= 0) GUI::ShowTooltip(Items::Current().designs[tooltipDesign].name, nullptr, nullptr);
  if (panelSlot >= 0 && panelSlot < MissionFile::kMaxShips) {
    const int32_t d = SlotDesign(s, panelSlot);
    if (d >= 0) DrawDesign(100.0f, py + 120.0f, d);
  }
}

// The design inspector ----------------------------------------------------------------------

namespace {

// The tooltip callback receives nothing but a mode, so ShowPictureTooltip leaves the picture here
// for it. A later call replaces what an earlier one stored.
uint32_t pictureTexture = 0;
float pictureHalfWidth = 0.0f, pictureHalfHeight = 0.0f;

// A tooltip's picture: asked for its height it answers 2h + 2; drawing, it moves down past
// the picture so the text follows below it.
float TooltipPicture(int32_t mode) {
  if (mode == 0) return 2.0f * pictureHalfHeight + 2.0f;
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return 0.0f;
  // The two moves add up to the height reported for mode 0: with a half height of 8, 9 + 9 = 18.
  gfx->Translate(0.0f, pictureHalfHeight + 1.0f, 0.0f);
  gfx->DrawTexturedQuad(0.0f, 0.0f, pictureHalfWidth, pictureHalfHeight, pictureTexture);
  gfx->Translate(0.0f, pictureHalfHeight + 1.0f, 0.0f);
  return 0.0f;
}

void ShowPictureTooltip(const char* title, const char* text, uint32_t texture, float hw, float hh) {
  pictureTexture = texture;
  pictureHalfWidth = hw;
  pictureHalfHeight = hh;
  GUI::ShowTooltip(title, &TooltipPicture, text);
}

}  // namespace

void SquadModule::DrawDesign(float x, float y, int32_t index) {
  const Items::Tables& t = Items::Current();
  if (index < 0 || index >= t.designCount || index >= Items::kDesigns) return;
  const Items::ShipDesign& d = t.designs[index];
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  const Input::InputSystem* in = Input::InputSystem::Get();
  // The mouse relative to the ship's centre, in the same units as everything drawn below. Without
  // input it lies far outside every hit area.
  const float mx = in != nullptr ? in->MouseX() - x : 1e9f, my = in != nullptr ? in->MouseY() - y : 1e9f;
  if (gfx != nullptr) {
    gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    gfx->PushMatrix();
    gfx->Translate(x, y, 0.0f);
    gfx->DrawTexturedQuad(0.0f, 0.0f, 16.0f, 16.0f, d.picture);
  }
  // 2. Two rings of components around the ship, a row or column per group.
  int32_t hoveredComponent = -1;
  for (int32_t ring = 0; ring < 2; ++ring) {
    const float r = ring == 0 ? 45.0f : 37.0f;
    for (int32_t g = 0; g < 4; ++g) {
      int32_t slots[10];
      int32_t n = 0;
      for (int32_t k = 0; k < 10; ++k) {
        const Items::ComponentSpec* c = GetDesignComponent(d, g, k);
        // The slots that belong to this ring are packed together, so the row is centred without
        // gaps for the others.
        if (c != nullptr && OnOuterRing(*c) == (ring == 0)) slots[n++] = k;
      }
      // Groups 0 to 3 lie above, right, below and left of the ship, since negative y is up.
      const float cx = g == 1 ? r : g == 3 ? -r : 0.0f, cy = g == 0 ? -r : g == 2 ? r : 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        // Centres n pictures of width 8 around zero: three of them land at -8, 0 and 8.
        const float along = -4.0f * float(n) + 4.0f + 8.0f * float(i);
        const float ix = g == 0 || g == 2 ? cx + along : cx, iy = g == 0 || g == 2 ? cy : cy + along;
        // Cannot be null, as the same lookup succeeded when the slot was collected.
        const Items::ComponentSpec* c = GetDesignComponent(d, g, slots[i]);
        if (gfx != nullptr) gfx->DrawTexturedQuad(ix, iy, 4.0f, 4.0f, c->image);
        if (std::fabs(mx - ix) <= 4.0f && std::fabs(my - iy) <= 4.0f) hoveredComponent = d.components[g][slots[i]].Base();
      }
    }
  }
  // 3. Upgrades.
  int32_t hoveredUpgrade = -1;
  auto frame = [gfx](float x0, float y0, float x1, float y1) {
    if (gfx == nullptr) return;
    gfx->DrawLine(Math::Vector3(x0, y0, 0), Math::Vector3(x1, y0, 0));
    gfx->DrawLine(Math::Vector3(x1, y0, 0), Math::Vector3(x1, y1, 0));
    gfx->DrawLine(Math::Vector3(x1, y1, 0), Math::Vector3(x0, y1, 0));
    gfx->DrawLine(Math::Vector3(x0, y1, 0), Math::Vector3(x0, y0, 0));
  };
  if (gfx != nullptr) {
    gfx->SetLineWidth(1.0f);
    gfx->SetLineSmooth(false);
  }
  frame(-41.0f, 54.0f, 41.0f, 72.0f);
  for (int32_t k = 0; k < 5; ++k) {
    const int32_t base = d.upgrades[k].Base();
    // An empty slot is skipped but keeps its place, because the position depends on k.
    if (base < 0 || base >= t.upgradeCount) continue;
    const float ix = -32.0f + 16.0f * float(k), iy = 63.0f;
    if (gfx != nullptr) gfx->DrawTexturedQuad(ix, iy, 8.0f, 8.0f, t.upgradeBase[base].image);
    if (std::fabs(mx - ix) <= 8.0f && std::fabs(my - iy) <= 8.0f) hoveredUpgrade = base;
  }
  // 4. The armory.
  frame(-41.0f, 74.0f, 41.0f, 140.0f);
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t k = 0; k < 10; ++k) {
      const int32_t base = d.armory[10 * r + k].Base();
      // Like the upgrades, an unused armory cell stays blank, so the tooltip can work out the cell
      // from the mouse position alone.
      if (base < 0 || base >= t.missileCount || gfx == nullptr) continue;
      gfx->DrawTexturedQuad(-36.0f + 8.0f * float(k), 83.0f + 16.0f * float(r), 4.0f, 8.0f, t.missileBase[base].image);
    }
  }
  if (gfx != nullptr) gfx->PopMatrix();

  // 5. The armory's tooltip names the missile under the mouse.
  if (mx >= -40.0f && mx <= 40.0f && my >= 75.0f && my <= 139.0f) {
    // Cells are 8 wide and 16 high. The mouse at (-20, 100) gives 20 >> 3 = 2 and 25 >> 4 = 1, so
    // entry 12, whose picture is centred at (-20, 99).
    int32_t column = int32_t(mx + 40.0f) >> 3, row = int32_t(my - 75.0f) >> 4;
    // The far edges belong to the area too: mx = 40 gives column 10 and my = 139 gives row 4,
    // which are pulled back to 9 and 3.
    column = column < 0 ? 0 : column > 9 ? 9 : column;
    row = row < 0 ? 0 : row > 3 ? 3 : row;
    const int32_t base = d.armory[10 * row + column].Base();
    if (base >= 0 && base < t.missileCount) {
      const Items::MissileSpec& m = t.missileBase[base];
      char text[256];
      // For this kind the Range line is filled from the speed field.
      if (m.kind == 2) {
        std::snprintf(text, sizeof text, "Power: %i\nRange: %i\nAntiMsle: %i\nStopping: %i\n", int(m.power),
                      int(m.speed), int(m.destroysMissiles), int(m.disables));
      } else if (m.kind == 1) {
        std::snprintf(text, sizeof text, "Power: %i\nSpeed: %i\nRange: %i\nAntiMsle: %i\nStopping: %i\n", int(m.power),
                      int(m.speed), int(m.range), int(m.destroysMissiles), int(m.disables));
      } else {
        const int seek = m.noSeek != 0 ? 0 : int(m.seeking);
        // The power shown covers the clusters too: power 10 with 3 clusters reads 40. The returned
        // length tells where the remaining lines are appended.
        int at = std::snprintf(text, sizeof text, "Power: %i\nSpeed: %i\nSeek Rate: %i\n", int(m.power * (m.clusters + 1)),
                               int(m.speed), seek);
        if (m.range > 0) {
          std::snprintf(text + at, sizeof text - size_t(at), "Range: %i\nAntiMsle: %i\nStopping: %i\n", int(m.range),
                        int(m.destroysMissiles), int(m.disables));
        } else {
          std::snprintf(text + at, sizeof text - size_t(at), "AntiMsle: %i\nStopping: %i\n", int(m.destroysMissiles),
                        int(m.disables));
        }
      }
      ShowPictureTooltip(m.name, text, m.image, 4.0f, 8.0f);
    }
  }
  // 6, 7.
  if (hoveredComponent >= 0) {
    // The loop stored a base index rather than a slot, so it can be used directly in the component
    // table.
    const Items::ComponentSpec& c = t.componentBase[hoveredComponent];
    char text[128];
    std::snprintf(text, sizeof text, "Health: %i\nMass: %1.1f\n", int(c.health), double(c.mass));
    ShowPictureTooltip(c.name, text, c.image, 4.0f, 4.0f);
  }
  if (hoveredUpgrade >= 0) {
    const Items::UpgradeSpec& u = t.upgradeBase[hoveredUpgrade];
    ShowPictureTooltip(u.name, nullptr, u.image, 8.0f, 8.0f);
  }
}

}  // namespace Editor
