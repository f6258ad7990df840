#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EditorRun.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/ByteStream.h"
#include "engine/core/Kernel.h"
#include "game/world/MissionFile.h"

namespace {

float MapX(int sx) { return (float(sx) - 500.0f) / 300.0f * 1000.0f; }
float MapY(int sy) { return (float(sy) - 300.0f) / 300.0f * 1000.0f; }

// The capture-the-pod block as the file lays it out, built from points and facings:
// u8 bases, u8 spawns, then per base (spawns + 1) positions and `spawns` facings.
std::vector<uint8_t> Block(const MissionFile::PodLayout& l) {
  Core::ByteWriter out;
  out.u8(l.baseCount);
  out.u8(l.spawnsPerBase);
  for (int b = 0; b < l.baseCount; ++b) {
    for (int p = 0; p <= l.spawnsPerBase; ++p) {
      out.f32(l.points[b][p].x), out.f32(l.points[b][p].y), out.f32(l.points[b][p].z);
    }
    for (int p = 1; p <= l.spawnsPerBase; ++p) {
      out.f32(l.facings[b][p].x), out.f32(l.facings[b][p].y), out.f32(l.facings[b][p].z);
    }
  }
  return out.take();
}

// The block of a saved mission with no squads: it starts after the game type and the count.
std::vector<uint8_t> SavedBlock(const std::vector<uint8_t>& file, size_t size) {
  if (file.size() < 8 + size) return {};
  return std::vector<uint8_t>(file.begin() + 8, file.begin() + 8 + long(size));
}

// The layout the test arranges: eight bases across the top of the map, each with four spawns
// below it; every point distinct, so the mouse reaches the last base and its last spawn.
MissionFile::PodLayout Arranged() {
  MissionFile::PodLayout l;
  l.baseCount = 8;
  l.spawnsPerBase = 4;
  for (int b = 0; b < 8; ++b) {
    const float x = -700.0f + 200.0f * float(b);
    l.points[b][0] = Math::Vector3(x, 700.0f, 0.0f);
    for (int s = 1; s <= 4; ++s) {
      l.points[b][s] = Math::Vector3(x, 700.0f - 80.0f * float(s), 0.0f);
      l.facings[b][s] = Math::Vector3(0.0f, -1.0f, 0.0f);
    }
  }
  return l;
}

constexpr int kBaseX = 710, kBaseY = 510;    // base 7 at map (700, 700)
constexpr int kBaseToX = 680, kBaseToY = 540;
constexpr int kSpawnX = 710, kSpawnY = 414;  // spawn 4 of base 7 at map (700, 380)
constexpr int kSpawnToX = 740, kSpawnToY = 60;
constexpr int kAimY = 150;                   // straight below the moved spawn

// In "Capture the Pod", drags the last base and its last spawn and turns that spawn; in
// "Deathmatch" tries to drag the base again; saves in each game type.
class PodUser : public Kernel::Thread {
 public:
  PodUser() : Kernel::Thread("PodUser", -1, false) {}
  void Run() override {
    const int p = ++pass;
    Editor::CTPModule* m = Editor::CTPModule::instance;
    if (p == 1) Platform::WarpMouse(4000, 4000);
    if (p == 3) {
      Editor::SetGameType(nullptr, 1);
      m->layout = Arranged();
      m->SetBaseCount(9);  // not offered by the menu: ignored
      m->SetSpawnCount(5);
    }
    if (p == 5) Platform::PushMouseButton(0, true, kBaseX, kBaseY);
    if (p == 6) Platform::PushMouseMotion(kBaseToX, kBaseToY);
    if (p == 7) Platform::PushMouseButton(0, false, kBaseToX, kBaseToY);
    if (p == 9) Platform::PushMouseButton(0, true, kSpawnX, kSpawnY);
    if (p == 10) Platform::PushMouseMotion(kSpawnToX, kSpawnToY);
    if (p == 11) Platform::PushMouseButton(0, false, kSpawnToX, kSpawnToY);
    if (p == 13) Platform::PushMouseButton(1, true, kSpawnToX, kSpawnToY);
    if (p == 14) Platform::PushMouseMotion(kSpawnToX, kAimY);
    if (p == 15) Platform::PushMouseButton(1, false, kSpawnToX, kAimY);
    if (p == 17) {
      captureThePod = Editor::BuildMission();
      layoutAfter = m->layout;
      Editor::SetGameType(nullptr, 2);
    }
    if (p == 19) Platform::PushMouseButton(0, true, kBaseToX, kBaseToY);
    if (p == 20) Platform::PushMouseMotion(kBaseX, kBaseY);
    if (p == 21) Platform::PushMouseButton(0, false, kBaseX, kBaseY);
    if (p == 23) {
      deathmatch = Editor::BuildMission();
      Editor::SetGameType(nullptr, 0);
      lastManStanding = Editor::BuildMission();
      Window::QuitCommand();
    }
  }
  static inline int pass = 0;
  static inline std::vector<uint8_t> captureThePod, deathmatch, lastManStanding;
  static inline MissionFile::PodLayout layoutAfter;
};

TEST(CTPModule, TheLastBaseAndSpawnAreDraggedAndTurnedWithTheMouse) {
  TempDir dir;
  new PodUser();
  RunEditorIn(dir);

  MissionFile::PodLayout want = Arranged();
  want.points[7][0] = Math::Vector3(MapX(kBaseToX), MapY(kBaseToY), 0.0f);
  want.points[7][4] = Math::Vector3(MapX(kSpawnToX), MapY(kSpawnToY), 0.0f);
  want.facings[7][4] = Math::Vector3(0.0f, 1.0f, 0.0f);
  const std::vector<uint8_t> block = Block(want);
  ASSERT_EQ(block.size(), 2u + 8u * 9u * 12u) << "8 bases of (2 x 4 + 1) vectors";
  EXPECT_EQ(SavedBlock(PodUser::captureThePod, block.size()), block);
  // After the block: four empty sections, the script count, a text of one zero byte.
  EXPECT_EQ(PodUser::captureThePod.size(), 8 + block.size() + 4 * 4 + 4 + 4 + 1) << "nothing past the block's end";
  EXPECT_EQ(PodUser::layoutAfter.baseCount, 8) << "nine bases are not offered";
  EXPECT_EQ(PodUser::layoutAfter.spawnsPerBase, 4);
  EXPECT_EQ(SavedBlock(PodUser::deathmatch, block.size()), block) << "bases do not move in Deathmatch";
  EXPECT_EQ(PodUser::lastManStanding.size(), PodUser::captureThePod.size() - block.size())
      << "Last Man Standing carries no block";
}

TEST(CTPModule, PointsOutsideTheTableAreRefused) {
  Editor::CTPModule m;
  EXPECT_NE(m.Point(39), nullptr) << "spawn 4 of base 7";
  EXPECT_EQ(m.Point(40), nullptr);
  EXPECT_EQ(m.Point(-1), nullptr);
  EXPECT_EQ(m.Facing(35), nullptr) << "a base has no facing";
  EXPECT_NE(m.Facing(39), nullptr);
  m.SetBaseCount(1);
  m.SetSpawnCount(0);
  EXPECT_EQ(m.layout.baseCount, 2);
  EXPECT_EQ(m.layout.spawnsPerBase, 2);
  m.SetBaseCount(8);
  m.SetSpawnCount(4);
  EXPECT_EQ(m.layout.points[7][4].x, 0.0f) << "points that come into use keep what they held";
  EXPECT_EQ(m.layout.facings[7][4].y, -1.0f);
}

// A block at the limits loads whole; one past them is refused and the layout stays.
TEST(CTPModule, ABlockAtTheLimitsLoadsAndOnePastThemIsRefused) {
  Editor::CTPModule m;
  const int32_t before = Editor::gameType;
  Editor::gameType = 1;
  MissionFile::PodLayout full = Arranged();
  std::vector<uint8_t> bytes = Block(full);
  Core::ByteReader in(bytes);
  std::string error;
  ASSERT_TRUE(m.Load(in, &error)) << error;
  EXPECT_EQ(in.remaining(), 0u);
  EXPECT_EQ(m.layout.points[7][4].y, full.points[7][4].y);

  for (std::pair<int, int> bad : {std::pair<int, int>{9, 4}, {8, 5}, {1, 1}, {2, 0}}) {
    std::vector<uint8_t> past = bytes;
    past[0] = uint8_t(bad.first);
    past[1] = uint8_t(bad.second);
    past.resize(past.size() + 200, 0);
    Core::ByteReader r(past);
    m.layout.points[0][0].x = 123.0f;
    EXPECT_FALSE(m.Load(r, &error)) << bad.first << " bases of " << bad.second;
    EXPECT_EQ(m.layout.baseCount, 8);
    EXPECT_EQ(m.layout.points[0][0].x, 123.0f);
  }
  std::vector<uint8_t> shortBlock(bytes.begin(), bytes.end() - 1);
  Core::ByteReader r(shortBlock);
  EXPECT_FALSE(m.Load(r, &error)) << "a block cut short";
  Editor::gameType = before;
}

}  // namespace
