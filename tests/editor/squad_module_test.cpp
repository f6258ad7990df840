/*
 * Works the squad editor with simulated mouse input and compares each saved squad with an expected
 * record byte for byte. SquadUser runs inside the editor, does one action at a given pass and
 * stores a built mission after each step; the test then replays the same steps on a Squad value
 * and compares its Bytes with the records SavedSquads cuts out of those missions. Two further
 * tests call a SquadModule directly to check how indices change on a delete and where the table
 * ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorRun.h"
#include "editor/GameDataLoader.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/Kernel.h"
#include "engine/core/TrigTables.h"
#include "game/world/ItemTables.h"

namespace {

// What a squad record should hold, turned into its 372 bytes from the file's layout.
struct Squad {
  float x = 0, y = 0, fx = 0, fy = -1;
  int32_t ships = 3;
  std::string types[5] = {"Random", "Random", "Random", "Random", "Random"};
  int32_t team = 0, link = -1;
  uint8_t warp = 0, locked = 0;

  std::vector<uint8_t> Bytes() const {
    // The tables are filled here because CosTable and SinTable are read on the next line.
    Math::BuildTrigTables();
    const float c = Math::CosTable[10], s = Math::SinTable[10];
    // Slot 0 is the leader; the others lie in mirrored pairs at 60 and 120 units along two slanted
    // lines, which gives a V.
    const float offsets[5][2] = {{0, 0}, {60 * c, 60 * s}, {-60 * c, 60 * s}, {120 * c, 120 * s}, {-120 * c, 120 * s}};
    RecordBuilder r(372);
    r.F32(0, x).F32(4, y).F32(12, fx).F32(16, fy).I32(24, ships);
    // Five names of 32 bytes each run from 28 to 187, right up to the team at 188.
    for (int j = 0; j < 5; ++j) r.Text(28 + 32 * size_t(j), types[j]);
    r.I32(188, team).I32(192, link).U8(200, warp);
    // The x and y of a slot lie side by side: slot 4 has them at 236 and 240, just before the
    // locked byte at 244.
    for (int j = 0; j < 5; ++j) r.F32(204 + 8 * size_t(j), offsets[j][0]).F32(208 + 8 * size_t(j), offsets[j][1]);
    r.U8(244, locked);
    return r.bytes;
  }
};

// The squads of a saved mission, as bytes, record by record.
std::vector<std::vector<uint8_t>> SavedSquads(const std::vector<uint8_t>& file) {
  std::vector<std::vector<uint8_t>> out;
  if (file.size() < 8) return out;
  const int32_t n = int32_t(file[4] | file[5] << 8 | file[6] << 16 | file[7] << 24);
  for (int32_t i = 0; i < n && 8 + size_t(i + 1) * 372 <= file.size(); ++i) {
    out.emplace_back(file.begin() + 8 + 372 * i, file.begin() + 8 + 372 * (i + 1));
  }
  return out;
}

// Slot j of the five-ship formation in the panel's half-size preview around (100, 342).
int SlotX(int j) {
  const int dx[5] = {0, 30, -30, 59, -59};
  return 100 + dx[j];
}
int SlotY(int j) {
  const int dy[5] = {0, 5, 5, 10, 10};
  return 342 + dy[j];
}

// The three points share one scale of 0.3 pixels per map unit: 400 units are 120 pixels, so 500 +
// 120 = 620.
constexpr int kAX = 500, kAY = 300;  // map (0, 0): where the squad is placed
constexpr int kBX = 530, kBY = 330;  // map (100, 100): where it is dragged
constexpr int kCX = 620, kCY = 420;  // map (400, 400): where the copy goes

// Places a squad, gives it five ships of chosen designs and a team in its panel, drags,
// turns, warps, locks, copies and links it, then deletes it; saving after each step.
class SquadUser : public Kernel::Thread {
 public:
  SquadUser() : Kernel::Thread("SquadUser", -1, false) {}
  void Run() override {
    // Every action below is tied to a pass number, and the gaps give the editor time to react.
    // Where a snapshot and a click share a pass, the snapshot comes first so that it shows the
    // result of the previous step only.
    const int p = ++pass;
    Editor::SquadModule* m = Editor::SquadModule::instance;
    if (p == 1) Platform::WarpMouse(4000, 4000);
    if (p == 3) {
      m->placing = 1;  // "Create Squad"
      Platform::PushMouseMotion(kAX, kAY);
    }
    Click(0, p, 4, kAX, kAY);
    if (p == 7) placed = Editor::BuildMission();
    Click(1, p, 7, kAX, kAY);
    Click(0, p, 10, kAX + 20, MenuRow(kAY, 1));  // "Edit"
    if (p == 13) panel = m->panelSquad, selected = Editor::IsSelectedModule(m);
    Click(0, p, 13, 50, 316);   // ship count 3 -> 4
    Click(0, p, 15, 50, 316);   // -> 5
    Click(0, p, 17, 150, 316);  // team 0 -> 1
    // The slots are clicked at passes 20, 24, 28, 32 and 36, after the ship count has reached
    // five, and each is read back two passes later.
    for (int j = 0; j < 5; ++j) {
      const int at = 20 + 4 * j;
      Click(0, p, at, SlotX(j), SlotY(j));
      if (p == at + 2) {
        slots[j] = m->panelSlot;
        // "Ships" > the design's entry.
        const Items::Tables& t = Items::Current();
        // Leaves out the last design when there are several, and keeps the divisor at least 1.
        // With four designs the slots take 0, 1, 2, 0, 1.
        const int32_t d = j % (t.designCount > 1 ? t.designCount - 1 : 1);
        designs[j] = t.designs[d].name;
        Editor::SquadModule::SetShipType(nullptr, d);
      }
    }
    if (p == 41) edited = Editor::BuildMission();
    if (p == 43) Platform::PushMouseButton(0, true, kAX, kAY);
    if (p == 44) Platform::PushMouseMotion(kBX, kBY);
    if (p == 45) Platform::PushMouseButton(0, false, kBX, kBY);
    if (p == 47) dragged = Editor::BuildMission();
    Click(1, p, 47, kBX, kBY);
    Click(0, p, 50, kBX + 20, MenuRow(kBY, 3));  // "Rotate"
    // The pointer goes 60 pixels to the right of the squad at the same height, so the expected
    // heading is (1, 0).
    if (p == 53) Platform::PushMouseMotion(kBX + 60, kBY);
    Click(0, p, 54, kBX + 60, kBY);
    if (p == 57) rotated = Editor::BuildMission();
    Click(1, p, 57, kBX, kBY);
    Click(0, p, 60, kBX + 20, MenuRow(kBY, 4));                     // "Set Warp"
    // The second pop-up opens at the height of the first click, so the row of "3" is counted from
    // there.
    Click(0, p, 63, kBX + 40, MenuRow(MenuRow(kBY, 4), 3));         // "3"
    if (p == 66) warped = Editor::BuildMission();
    Click(1, p, 66, kBX, kBY);
    Click(0, p, 69, kBX + 20, MenuRow(kBY, 5));  // "Pickable": now locked
    if (p == 72) locked = Editor::BuildMission();
    Click(1, p, 72, kBX, kBY);
    Click(0, p, 75, kBX + 20, MenuRow(kBY, 6));  // "Copy"
    Click(0, p, 78, kCX, kCY);
    if (p == 81) copied = Editor::BuildMission();
    Click(1, p, 81, kCX, kCY);
    // The copy is squad 1 and the button is released on squad 0, so the link to expect is 0.
    Click(0, p, 84, kCX + 20, MenuRow(kCY, 2));  // "Link"
    if (p == 87) Platform::PushMouseMotion(kBX, kBY);
    Click(0, p, 88, kBX, kBY);                   // released on the first squad
    if (p == 91) linked = Editor::BuildMission();
    Click(1, p, 91, kBX, kBY);
    Click(0, p, 94, kBX + 20, MenuRow(kBY, 0));  // "Delete"
    if (p == 97) {
      deleted = Editor::BuildMission();
      panelAfterDelete = m->panelSquad;
      Window::QuitCommand();
    }
  }
  static inline int pass = 0;
  static inline std::vector<uint8_t> placed, edited, dragged, rotated, warped, locked, copied, linked, deleted;
  // The value -2 is neither a squad or slot nor the -1 that means none, so a value that was never
  // recorded fails its check.
  static inline int panel = -2, panelAfterDelete = -2, slots[5] = {-2, -2, -2, -2, -2};
  static inline bool selected = false;
  static inline std::string designs[5];
};

TEST(SquadModule, AFiveShipSquadIsBuiltAndEditedWithTheMouse) {
  TempDir dir;
  new SquadUser();
  RunEditorIn(dir);

  // Carries over from step to step: each block changes just the fields its action should change,
  // and comparing whole records shows that all the others stayed as they were.
  Squad s;
  std::vector<std::vector<uint8_t>> saved = SavedSquads(SquadUser::placed);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], s.Bytes()) << "a new squad: three ships of \"Random\", team 0, no link";

  EXPECT_EQ(SquadUser::panel, 0);
  EXPECT_TRUE(SquadUser::selected);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(SquadUser::slots[j], j) << "slot " << j << " chosen in the preview";
  s.ships = 5;
  s.team = 1;
  for (int j = 0; j < 5; ++j) s.types[j] = SquadUser::designs[j];
  saved = SavedSquads(SquadUser::edited);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], s.Bytes()) << "five ships of the chosen designs, team 1";

  s.x = s.y = 100.0f;
  saved = SavedSquads(SquadUser::dragged);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], s.Bytes()) << "dragged";

  s.fx = 1.0f, s.fy = 0.0f;
  saved = SavedSquads(SquadUser::rotated);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], s.Bytes()) << "turned toward the click";

  s.warp = 3;
  saved = SavedSquads(SquadUser::warped);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], s.Bytes()) << "comes in on turn 3";

  s.locked = 1;
  saved = SavedSquads(SquadUser::locked);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], s.Bytes()) << "no player may pick it";

  Squad copy = s;
  copy.x = copy.y = 400.0f;
  saved = SavedSquads(SquadUser::copied);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[0], s.Bytes());
  EXPECT_EQ(saved[1], copy.Bytes()) << "an exact copy at the click";

  copy.link = 0;
  saved = SavedSquads(SquadUser::linked);
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved[1], copy.Bytes()) << "linked to the squad the button was released on";

  copy.link = -1;
  saved = SavedSquads(SquadUser::deleted);
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0], copy.Bytes()) << "the copy moved into the gap, its link to the deleted squad cleared";
  EXPECT_EQ(SquadUser::panelAfterDelete, -1) << "the panel closes with its squad";
}

// Links follow a delete, and no index of the module outlives the squad it named.
TEST(SquadModule, DeletesAndResetsLeaveNoStaleIndex) {
  // The static callbacks below act on this module, although no editor is running.
  Editor::SquadModule m;
  ASSERT_EQ(m.AddSquad(0, 0), 0);
  ASSERT_EQ(m.AddSquad(100, 0), 1);
  ASSERT_EQ(m.AddSquad(200, 0), 2);
  // Half a unit too far in x; -1 reports the refusal, and the count stays at three.
  EXPECT_EQ(m.AddSquad(1000.5f, 0), -1);
  m.records[0].link = 2;  // to the last squad: follows it into the gap
  m.records[2].link = 1;  // to the deleted squad: cleared
  Editor::SquadModule::BeginEdit(2);
  Editor::SquadModule::BeginCopy(1);
  Editor::SquadModule::BeginLink(2);
  // Squad 2 moves to index 1. Whatever named 2 (a link, the panel, the active squad) must now say
  // 1, and whatever named the deleted 1 must say -1.
  m.DeleteSquad(1);
  ASSERT_EQ(m.count, 2);
  EXPECT_EQ(m.records[0].link, 1);
  EXPECT_EQ(m.records[1].link, -1);
  EXPECT_EQ(m.records[1].position.x, 200.0f);
  EXPECT_EQ(m.panelSquad, 1) << "the panel follows its squad";
  EXPECT_EQ(m.copySource, -1) << "the copy source is gone";
  EXPECT_EQ(m.copying, 0);
  EXPECT_EQ(m.active, 1);
  // Pop-up callbacks with indices past the table do nothing.
  Editor::SquadModule::DeleteEntry(5);
  // Index 2 was a squad before the delete and is now the first one past the end.
  Editor::SquadModule::TogglePickable(2);
  Editor::SquadModule::BeginEdit(-1);
  EXPECT_EQ(m.count, 2);
  EXPECT_EQ(m.records[1].unpickable, 0);
  m.Reset();
  EXPECT_EQ(m.panelSquad, -1);
  EXPECT_EQ(m.panelSlot, -1);
  EXPECT_EQ(m.active, -1);
  // The module is a local, so the selection is cleared before it goes out of scope.
  Editor::SelectModule(nullptr);
}

TEST(SquadModule, TheTableHoldsTwoHundredAndFiftySixSquads) {
  Editor::SquadModule m;
  for (int i = 0; i < Editor::SquadModule::kCapacity; ++i) ASSERT_EQ(m.AddSquad(float(i), 0), i);
  // The position is the one the first squad was accepted at, so the refusal can only come from the
  // full table.
  EXPECT_EQ(m.AddSquad(0, 0), -1) << "the 257th is refused";
  EXPECT_EQ(m.count, Editor::SquadModule::kCapacity);
}

}  // namespace
