// The map previews (drawn over mission bytes of any shape, and the picking on the loaded
// mission), the backdrop and its dissolve, and the wait room's layout file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/core/ByteStream.h"
#include "engine/core/Window.h"
#include "game/screens/Backdrop.h"
#include "game/screens/MapPreview.h"
#include "game/screens/WaitRoom.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionFile.h"
#include "game/world/WorldTables.h"
#include "support/Drawing.h"
#include "support/TempDir.h"

namespace {

MissionFile::SquadRecord Squad(float x, float y, int32_t link) {
  MissionFile::SquadRecord s;
  s.position = Math::Vector3(x, y, 0);
  s.facing = Math::Vector3(0, -1, 0);
  s.shipCount = 3;
  for (auto& type : s.shipTypes) std::snprintf(type.data(), type.size(), "Random");
  s.team = 1;
  s.link = link;
  return s;
}

// Game type, squads, then raw bytes for the rest.
std::vector<uint8_t> MissionBytes(int32_t gameType, const std::vector<MissionFile::SquadRecord>& squads,
                                  const std::vector<uint8_t>& rest) {
  Core::ByteWriter out;
  MissionFile::WriteGameType(out, gameType);
  MissionFile::WriteSquads(out, squads);
  out.bytes(rest.data(), rest.size());
  return out.take();
}

// Any lit pixel on the cell's top frame line, (100..300, 99..101).
bool FrameDrawn() {
  for (int x = 110; x < 290; x += 10)
    for (int y = 98; y <= 102; ++y)
      if (Drawing::Lit(x, y) || GlContext::PixelAt(x, y)[2] > 60) return true;
  return false;
}

TEST(MissionPreview, DrawsSoundBytesAndNothingForDamagedOnes) {
  Drawing d;
  if (!d.ok()) GTEST_SKIP() << "no display";
  const Math::Vector3 a(100, 100, 0), b(300, 300, 0);
  const std::vector<uint8_t> sound = MissionBytes(0, {Squad(0, 0, -1)}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  std::vector<uint8_t> cut = sound;
  cut.resize(8 + 100);  // the squad record cut short
  const struct {
    const char* what;
    const uint8_t* data;
    int32_t length;
    bool drawn;
  } cases[] = {
      {"a sound mission", sound.data(), int32_t(sound.size()), true},
      {"no data", nullptr, 0, false},
      {"a cut squad record", cut.data(), int32_t(cut.size()), false},
      {"only the game type", sound.data(), 4, false},
  };
  for (const auto& c : cases) {
    d.Begin();
    MapPreview::DrawMissionFile(a, b, c.data, c.length);
    d.End();
    EXPECT_EQ(FrameDrawn(), c.drawn) << c.what;
  }
}

// Counts past the tables and records past the bytes are read through the bounds-checked
// reader: nothing outside the data is touched (the sanitizer build watches) and what is
// whole is drawn.
TEST(MissionPreview, UntrustedCountsAreBoundedByTheTablesAndTheBytes) {
  Drawing d;
  if (!d.ok()) GTEST_SKIP() << "no display";
  std::vector<MissionFile::SquadRecord> many;
  for (int i = 0; i < 300; ++i) {
    MissionFile::SquadRecord s = Squad(float(i % 20) * 90 - 900, float(i / 20) * 90 - 900, i == 0 ? 9999 : i - 1);
    s.team = i == 1 ? 50 : -3;
    s.shipCount = i == 2 ? 99 : 0;
    many.push_back(s);
  }
  Core::ByteWriter pods;
  pods.u8(100);  // 100 bases of 9 spawns: more than the tables hold
  pods.u8(9);
  for (int i = 0; i < 100 * 19 * 3; ++i) pods.f32(float(i % 7) * 10);
  pods.i32(1000000);  // asteroid fields, with no records after the count
  const std::vector<std::vector<uint8_t>> inputs = {
      MissionBytes(1, many, pods.bytes()),
      MissionBytes(2, {Squad(0, 0, 5)}, {200, 9}),
      MissionBytes(1, {}, {255, 255, 0, 0}),
      MissionBytes(0, {}, {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3}),
  };
  for (const std::vector<uint8_t>& bytes : inputs) {
    d.Begin();
    MapPreview::DrawMissionFile(Math::Vector3(0, 0, 0), Math::Vector3(200, 200, 0), bytes.data(), int32_t(bytes.size()));
    d.End();
  }
  // A squad count far past the bytes.
  const std::vector<uint8_t> huge = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F};
  d.Begin();
  MapPreview::DrawMissionFile(Math::Vector3(0, 0, 0), Math::Vector3(200, 200, 0), huge.data(), int32_t(huge.size()));
  d.End();
  EXPECT_FALSE(Drawing::Lit(100, 0));
}

TEST(SquadMap, PicksTheSquadUnderThePointerAndItsLeader) {
  const int32_t savedCount = Mission::SquadCount;
  auto put = [](int32_t i, float x, float y, int32_t link, uint8_t unpickable) {
    Mission::SquadRecord& s = Mission::Squads[i];
    s = Mission::SquadRecord();
    s.position = Math::Vector3(x, y, 0);
    s.direction = Math::Vector3(0, -1, 0);
    s.shipCount = 3;
    s.linkedSquad = link;
    s.unpickable = unpickable;
  };
  Mission::SquadCount = 5;
  put(0, 0, 0, -1, 0);
  put(1, 500, 500, 0, 0);       // linked to squad 0
  put(2, -500, -500, 999, 0);   // linked to no squad of the table
  put(3, -500, 500, -1, 1);     // unpickable
  put(4, 500, -500, -1, 0);
  // A 600 x 600 map: world (x, y) at ((x + 1000) x 0.3, (y + 1000) x 0.3); a bar of three
  // ships reaches 79.088463 x 0.3 to each side and 32 x 0.3 up and down.
  EXPECT_NEAR(MapPreview::SquadHalfLength(3), 79.088463f, 1e-4f);
  const float reach = MapPreview::SquadHalfLength(3) * 600.0f / 2000.0f;
  const struct {
    float x, y;
    int32_t picked;
  } cases[] = {
      {300, 300, 0},  {450, 450, 0}, {150, 150, -1}, {150, 450, -1}, {450, 150, 4},
      {300 + reach - 0.01f, 300, 0}, {300 + reach + 0.001f, 300, -1}, {300, 300 + 9.5f, 0}, {300, 300 + 9.61f, -1},
      {10, 10, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(MapPreview::PickSquad(c.x, c.y, 600, 600), c.picked) << c.x << "," << c.y;
  // Overlapping squads: the later one wins.
  put(4, 0, 0, -1, 0);
  EXPECT_EQ(MapPreview::PickSquad(300, 300, 600, 600), 4);
  Mission::SquadCount = savedCount;
}

TEST(Backdrop, EndsWhenEveryDesignIsHiddenAndDissolvesInAFifthOfASecond) {
  Drawing d;
  if (!d.ok()) GTEST_SKIP() << "no display";
  Items::Tables& t = Items::Current();
  const int32_t savedCount = t.designCount;
  t.designCount = 3;
  for (int i = 0; i < 3; ++i) t.designs[i].randomDesign = 1;
  Window::frameSeconds = 0.02f;
  d.Begin();
  Backdrop::Draw();  // would draw designs forever before
  d.End();
  EXPECT_TRUE(Backdrop::Initialised());
  for (int i = 0; i < Backdrop::kShips; ++i) EXPECT_EQ(Backdrop::Ship(i).design, -1);
  // One shown design: every ship takes it; a ship off the field comes back at an edge with
  // its emitter.
  t.designs[1].randomDesign = 0;
  Backdrop::ShipState gone = Backdrop::Ship(0);
  gone.x = 900;
  Backdrop::SetShip(0, gone);
  d.Begin();
  Backdrop::Draw();
  d.End();
  const Backdrop::ShipState back = Backdrop::Ship(0);
  EXPECT_EQ(back.design, 1);
  EXPECT_EQ(back.emitter, gone.emitter);
  EXPECT_TRUE(back.x <= 0 || back.x >= 800 || back.y <= 0 || back.y >= 600) << back.x << "," << back.y;
  Backdrop::FreeEmitters();
  EXPECT_FALSE(Backdrop::Initialised());
  for (int i = 0; i < Backdrop::kShips; ++i) EXPECT_EQ(Backdrop::Ship(i).emitter, -1);
  t.designCount = savedCount;

  // The dissolve: squares go while 0.2 s of frame time run out; then it draws no more.
  Window::frameSeconds = 0.05f;
  Backdrop::InitDoorTransition();
  std::vector<int32_t> revealed;
  for (int i = 0; i < 6; ++i) {
    Backdrop::DrawDoorTransition();
    revealed.push_back(Backdrop::RevealedCells());
  }
  EXPECT_EQ(revealed[0], 0);
  for (int i = 1; i < 4; ++i) EXPECT_GT(revealed[size_t(i)], revealed[size_t(i - 1)]);
  EXPECT_GE(revealed[3], 3500);
  EXPECT_EQ(revealed[5], revealed[4]);
  EXPECT_LE(Backdrop::DissolveTimer(), 0.0f);
  Backdrop::InitDoorTransition();
  EXPECT_EQ(Backdrop::RevealedCells(), 0);
  EXPECT_FLOAT_EQ(Backdrop::DissolveTimer(), 0.2f);
  // The dissolve's copy of the screen is a texture of this case's window: it goes with it.
  Backdrop::FreeTextures();
}

// The layout is read on every wake; a damaged file is refused and the previous layout kept.
TEST(WaitRoomLayout, DamagedLayoutsLeaveThePreviousOne) {
  TempDir dir(TempDir::kEnter);
  std::filesystem::create_directory(dir.File("GUIs"));
  const std::string built = std::string(VQ_GAME_DIR) + "/GUIs/WaitRoom.txt";
  std::filesystem::copy_file(built, dir.File("GUIs/WaitRoom.txt"));
  auto* room = new WaitRoomThread();
  room->OnWake();
  ASSERT_EQ(room->Layout().Count(), 16u);
  EXPECT_EQ(WaitRoom::PlayerListShape().columns, 1);
  EXPECT_EQ(WaitRoom::PlayerListShape().rows, 4);
  const float chatTop = room->Layout().FindByName("chatshow")->corner0.y;
  // A list of 200 x 155 pixels: one column of eight.
  GUI::RectList narrow;
  narrow.Add("PlayerList", Math::Vector3(0, 0, 0), Math::Vector3(200, 155, 0));
  const std::vector<uint8_t> bytes = narrow.Serialize();
  ASSERT_TRUE(dir.Write("GUIs/WaitRoom.txt", std::vector<unsigned char>(bytes.begin(), bytes.end())));
  room->OnWake();
  EXPECT_EQ(room->Layout().Count(), 1u);
  EXPECT_EQ(WaitRoom::PlayerListShape().columns, 1);
  EXPECT_EQ(WaitRoom::PlayerListShape().rows, 8);
  // Damaged: cut short, and a count past the list.
  std::filesystem::copy_file(built, dir.File("GUIs/WaitRoom.txt"), std::filesystem::copy_options::overwrite_existing);
  room->OnWake();
  ASSERT_EQ(room->Layout().Count(), 16u);
  for (const std::vector<unsigned char>& damaged :
       {std::vector<unsigned char>(bytes.begin(), bytes.begin() + 50), std::vector<unsigned char>{200, 0, 0, 0}}) {
    ASSERT_TRUE(dir.Write("GUIs/WaitRoom.txt", damaged));
    room->OnWake();
    EXPECT_EQ(room->Layout().Count(), 16u);
    EXPECT_EQ(room->Layout().FindByName("ChatShow")->corner0.y, chatTop);
    EXPECT_EQ(WaitRoom::PlayerListShape().rows, 4);
  }
  delete WaitRoom::TheSquadPicker;
  delete WaitRoom::TheMissionBrowser;
  delete room;
}

}  // namespace
