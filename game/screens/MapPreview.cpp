/*
 * Draws a mission as a small map inside a screen rectangle, either from the bytes of a mission
 * file or from the loaded mission tables, and finds the squad under the mouse. Both routes turn
 * their squad records into SquadView and share the drawing helpers, so a change to a helper shows
 * in both. MakeFrame sets the scale from world to rectangle. SetUp limits drawing to the rectangle
 * and leaves a matrix pushed and the stencil test on, which each drawing function undoes at its
 * end. The loaded tables are read under the player data lock.
 */
#include "game/screens/MapPreview.h"

#include <cmath>
#include <cstring>

#include "engine/core/ByteStream.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/PlayerTable.h"
#include "game/screens/ScreenArt.h"
#include "game/world/Barriers.h"
#include "game/world/ItemTables.h"
#include "game/world/MissionFile.h"
#include "game/world/MissionLoad.h"
#include "game/world/Squads.h"
#include "game/world/WorldTables.h"
#include "game/world/Wormholes.h"
#include "platform/HostFiles.h"

namespace MapPreview {

namespace {

// The map shows the world from -1000 to 1000 on both axes.
constexpr float kMapMin = -1000.0f;
constexpr float kMapSpan = 2000.0f;
// Limits on what is drawn, not on what a file may hold: entries beyond them are still read, so
// that the reader stays in step with the data.
constexpr int32_t kSquadCapacity = 256;
constexpr int32_t kBaseCapacity = 8;
constexpr int32_t kSpawnCapacity = 4;

// What the drawing needs of a squad, from a file or from the loaded mission.
struct SquadView {
  Math::Vector3 position;
  Math::Vector3 facing;
  int32_t ships = 0;
  // Each name has room for 31 characters and a terminator, which ViewOf enforces.
  char types[5][32] = {};
  int32_t team = 0;
  // Index of the squad this one is linked to, -1 for none. The drawing indexes with it unchecked,
  // so it has to be within the table by then.
  int32_t link = -1;
  // Above 0 the squad is drawn at half strength.
  int8_t arrival = 0;
  // Each ship's place relative to the squad's centre, in world units, before the squad is turned
  // to its facing.
  float offsets[5][2] = {};
  // Anything but 0 makes PickIn pass the squad over.
  uint8_t unpickable = 0;
};

struct Frame {
  Math::Vector3 topLeft;
  float width = 0, height = 0;
  float s = 0;  // the uniform scale
  // The result counts from the rectangle's top-left corner and not from the screen's, so it suits
  // drawing after SetUp's translation. In a rectangle 200 wide, x = 0 gives 1000 * 200 / 2000 =
  // 100, the middle.
  Math::Vector3 Map(const Math::Vector3& p) const {
    return Math::Vector3((p.x - kMapMin) * width / kMapSpan, (p.y - kMapMin) * height / kMapSpan, p.z);
  }
};

bool SameNoCase(const char* a, const char* b) { return Platform::CompareNoCase(a, b) == 0; }

// The first quad is drawn with the colours masked off, so it marks the rectangle in the stencil
// without showing; what follows is tested against that mark. The colour mask has to be restored
// before any visible drawing. The matrix pushed here stays pushed: the caller pops it and switches
// the stencil test off.
void SetUp(Gfx::GfxEngine& gfx, const Math::Vector3& a, const Math::Vector3& b) {
  Screens::DrawBox(a, b, 0.3f, 0.3f, 0.8f);
  gfx.SetStencilTest(true, 6, 1, 1);
  gfx.SetStencilOp(0, 0, 4);
  gfx.SetColourMask(false, false, false, false);
  gfx.DrawQuad((a.x + b.x) / 2, (a.y + b.y) / 2, (b.x - a.x) / 2, (b.y - a.y) / 2);
  gfx.SetColourMask(true, true, true, true);
  gfx.SetStencilTest(true, 3, 1, 1);
  gfx.SetStencilOp(0, 0, 0);
  gfx.Colour3(1, 1, 1);
  gfx.PushMatrix();
  gfx.Translate(a.x, a.y, 0);
}

void DrawSquadShips(Gfx::GfxEngine& gfx, const SquadView& q, float alpha) {
  const Items::Tables& t = Items::Current();
  // The count comes from a file or a table and may be anything, while the arrays hold five ships.
  const int32_t ships = q.ships < 0 ? 0 : q.ships > 5 ? 5 : q.ships;
  for (int32_t j = 0; j < ships; ++j) {
    const float x = q.offsets[j][0], y = q.offsets[j][1];
    gfx.Colour4(1, 1, 1, alpha);
    // Checked before the design lookup, as this name gets a picture of its own.
    if (SameNoCase(q.types[j], "Random")) {
      gfx.DrawTexturedQuad(x, y, 16, 16, Screens::art.randomShip);
      continue;
    }
    const int32_t d = Mission::FindDesignByName(q.types[j]);
    // An unknown design leaves a gap and the other ships are still drawn.
    if (d < 0 || d >= t.designCount || d >= Items::kDesigns) continue;
    const Items::ShipDesign& design = t.designs[d];
    // A design is drawn as g + 1 pictures in a row centred on x. With g = 2 and size 32 the
    // spacing is 40 * 2 = 80, which puts them at +40, 0 and -40. With g = 0 there is a single
    // picture at x, and the test below avoids dividing by zero.
    const int32_t g = design.wingCount;
    const float size = design.size == 0.0f ? 32.0f : design.size;
    const float spacing = (size + 8.0f) * float(g);
    for (int32_t k = 0; k <= g; ++k) {
      const float along = g > 0 ? spacing / 2 - float(k) * spacing / float(g) : 0.0f;
      Screens::DrawShipTexture(design.picture, design.size, x + along, y);
    }
  }
}

// Bar, ships, facing line and link arrow of one squad (the frame translated to the
// rectangle's top-left corner).
void DrawSquad(Gfx::GfxEngine& gfx, const Frame& f, const SquadView& q, const Math::Vector3* linkTarget,
               bool highlight) {
  const float alpha = q.arrival > 0 ? 0.5f : 1.0f;
  // From world units to the rectangle's: two ships have a half length of 50, which is 5 in a
  // rectangle 200 wide. PickIn uses the same size, so the bar seen is the bar that can be clicked.
  const float r = f.width * SquadHalfLength(q.ships) / kMapSpan;
  const Math::Vector3 p = f.Map(q.position);
  const float* team = Screens::TeamColour(q.team);
  if (highlight) gfx.Colour3(1, 1, 1);
  else gfx.Colour4(team[0], team[1], team[2], alpha * 0.5f);
  // Only the bar and the ships are drawn in the squad's turned frame. The facing line and the link
  // arrow come after the pop, in rectangle coordinates.
  gfx.PushMatrix();
  gfx.Translate(p.x, p.y, 0);
  gfx.MultMatrix(Screens::LookAtMatrix(q.facing));
  gfx.DrawQuad(0, 0, r, 32 * f.s);
  gfx.Colour4(1, 1, 1, alpha);
  // The scale comes after the bar, whose sizes are already in rectangle units; the ships' offsets
  // and sizes are still in world units.
  gfx.Scale(f.s, f.s, f.s);
  DrawSquadShips(gfx, q, alpha);
  gfx.PopMatrix();
  gfx.Colour4(1, 1, 1, alpha);
  gfx.DrawLine(p, Math::Vector3::Add(p, Math::Vector3::Scale(q.facing, 256 * f.s)));
  if (linkTarget != nullptr) {
    gfx.Colour4(0.8f, 0.2f, 0.6f, alpha);
    const Math::Vector3 qp = f.Map(*linkTarget);
    gfx.DrawLine(p, qp);
    // The arrow head sits halfway along the line, not at the target.
    const Math::Vector3 m = Math::Vector3::Add(p, Math::Vector3::Scale(Math::Vector3::Subtract(qp, p), 0.5f));
    const float dx = qp.x - p.x, dy = qp.y - p.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Two squads on the same spot give no direction, and the division below would be by zero.
    if (len > 0) {
      // Turning the link's direction by these angles gives two strokes pointing back on either
      // side. For a link along +x they end 7.1 behind the middle and 7.1 to each side, a length of
      // 10 whatever the map's scale.
      for (float degrees : {135.0f, 225.0f}) {
        const float a = degrees * float(M_PI) / 180.0f;
        const float ux = (dx * std::cos(a) - dy * std::sin(a)) / len, uy = (dx * std::sin(a) + dy * std::cos(a)) / len;
        gfx.DrawLine(m, Math::Vector3(m.x + 10 * ux, m.y + 10 * uy, 0));
      }
    }
    gfx.Colour3(1, 1, 1);
  }
}

// Entry 0 of points is the base itself and entries 1 to spawns are its spawn points; facings is
// used from 1 on. The origin moves to the rectangle's middle, where the world's 0, 0 lies, so
// world positions can be used as they are.
void DrawBase(Gfx::GfxEngine& gfx, const Frame& f, int32_t gameType, int32_t b, int32_t spawns,
              const Math::Vector3* points, const Math::Vector3* facings) {
  const float* team = Screens::TeamColour(b);
  gfx.PushMatrix();
  gfx.Translate(f.width / 2, f.height / 2, 0);
  gfx.Scale(f.s, f.s, f.s);
  if (gameType == MissionFile::kCaptureThePod) {
    gfx.Translate(points[0].x, points[0].y, points[0].z);
    gfx.SetBlendMode(1, 1);
    gfx.Colour3(team[0], team[1], team[2]);
    gfx.DrawTexturedQuad(0, 0, 64, 64, Screens::art.base);
    // Undone by hand, because the spawn points are measured from the middle and not from the base.
    gfx.Translate(-points[0].x, -points[0].y, -points[0].z);
  }
  for (int32_t k = 1; k <= spawns; ++k) {
    gfx.PushMatrix();
    gfx.Translate(points[k].x, points[k].y, points[k].z);
    gfx.MultMatrix(Screens::LookAtMatrix(facings[k]));
    gfx.Colour3(team[0], team[1], team[2]);
    gfx.SetBlendMode(1, 1);
    gfx.DrawTexturedQuad(0, 0, 16, 16, Screens::art.spawnGradient);
    gfx.Colour3(1, 1, 1);
    gfx.SetBlendMode(6, 7);
    gfx.DrawTexturedQuad(0, 0, 16, 16, Screens::art.spawnKeyed);
    gfx.PopMatrix();
  }
  // Puts back the mode the rest of the map is drawn with.
  gfx.SetBlendMode(6, 7);
  gfx.PopMatrix();
}

// A disc of twelve 30 degree slices; the last ends at 360 degrees, where the first began. Centre
// and radius are in world units, so the caller must have scaled the matrix.
void DrawAsteroidField(Gfx::GfxEngine& gfx, const Math::Vector3& c, float r) {
  gfx.Colour4(0.5f, 0.25f, 0.0f, 0.6f);
  for (int32_t i = 0; i < 12; ++i) {
    const float a0 = float(i) * 30.0f * float(M_PI) / 180.0f, a1 = float(i + 1) * 30.0f * float(M_PI) / 180.0f;
    gfx.DrawTriangle(c, Math::Vector3(c.x + r * std::sin(a0), c.y + r * std::cos(a0), c.z),
                     Math::Vector3(c.x + r * std::sin(a1), c.y + r * std::cos(a1), c.z));
  }
}

void DrawWormhole(Gfx::GfxEngine& gfx, float x, float y, int32_t team) {
  const float* t = Screens::TeamColour(team);
  // A pale tint of the team's colour: a component of 0 becomes 0.7 and one of 1 stays 1.
  gfx.Colour3(t[0] * 0.3f + 0.7f, t[1] * 0.3f + 0.7f, t[2] * 0.3f + 0.7f);
  gfx.DrawTexturedQuadUV(x, y, 32, 32, Wormholes::Texture, 0, 0, Wormholes::ScaleU, Wormholes::ScaleV);
}

void DrawBarrier(Gfx::GfxEngine& gfx, const MissionFile::BarrierRecord& b) {
  const Math::Vector3 along = Math::Vector3::Subtract(b.to, b.from);
  const float length = Math::Length(along.x, along.y, along.z);
  // Without a length there is no direction to scale to a unit. Written this way round, the test
  // also turns away a length that is not a number.
  if (!(length > 0.0f)) return;
  gfx.PushMatrix();
  gfx.Translate(b.from.x, b.from.y, b.from.z);
  gfx.MultMatrix(Screens::LookAtMatrix(Math::Vector3::Scale(along, -1.0f / length)));
  // The strip starts at b.from and runs the whole length, 16 to each side. The texture repeats
  // every 32 units, so a barrier 320 long shows it ten times and it is not stretched.
  auto strip = [&](uint32_t texture) {
    gfx.DrawTexturedQuadUV(0, length / 2, 16, length / 2, texture, 0, 0, 1, length / 32);
  };
  gfx.Colour3(1, 1, 1);
  // One plain layer, then one more for each thing the barrier stops, laid over the same strip.
  strip(Barriers::Textures[0]);
  if (b.hitsShips) strip(Barriers::Textures[1]);
  if (b.hitsMissiles) strip(Barriers::Textures[2]);
  if (b.hitsPhased) strip(Barriers::Textures[3]);
  if (b.team >= 0) {
    const float* t = Screens::TeamColour(b.team);
    gfx.Colour3(t[0], t[1], t[2]);
    strip(Barriers::Textures[4]);
    gfx.Colour3(1, 1, 1);
  }
  gfx.PopMatrix();
}

// Copies a file's record into the form the drawing uses. The name's last byte is overwritten
// because the record may fill all 32, and a link outside 0 to count - 1 becomes -1.
SquadView ViewOf(const MissionFile::SquadRecord& r, int32_t count) {
  SquadView v;
  v.position = r.position;
  v.facing = r.facing;
  v.ships = r.shipCount;
  for (int32_t j = 0; j < 5; ++j) {
    std::memcpy(v.types[j], r.shipTypes[size_t(j)].data(), 32);
    v.types[j][31] = '\0';
    v.offsets[j][0] = r.offsets[size_t(j)][0];
    v.offsets[j][1] = r.offsets[size_t(j)][1];
  }
  v.team = r.team;
  v.link = r.link >= 0 && r.link < count ? r.link : -1;
  v.arrival = r.arrival;
  v.unpickable = r.unpickable;
  return v;
}

// The same for a squad of the loaded mission. A field added to SquadView has to be filled in both.
SquadView ViewOf(const Mission::SquadRecord& r, int32_t count) {
  SquadView v;
  v.position = r.position;
  v.facing = r.direction;
  v.ships = r.shipCount;
  for (int32_t j = 0; j < 5; ++j) {
    std::memcpy(v.types[j], r.designNames[j], 32);
    v.types[j][31] = '\0';
    v.offsets[j][0] = r.offsets[j][0];
    v.offsets[j][1] = r.offsets[j][1];
  }
  v.team = r.team;
  v.link = r.linkedSquad >= 0 && r.linkedSquad < count ? r.linkedSquad : -1;
  v.arrival = r.arrivalTurn;
  v.unpickable = r.unpickable;
  return v;
}

Frame MakeFrame(const Math::Vector3& a, const Math::Vector3& b) {
  Frame f;
  f.topLeft = a;
  f.width = b.x - a.x;
  f.height = b.y - a.y;
  // Sizes follow the width alone, while positions follow width and height separately, so bars and
  // ships keep their shape in a rectangle that is not square.
  f.s = f.width / kMapSpan;
  return f;
}

int32_t PickIn(const Frame& f, float mx, float my) VQ_REQUIRES(Match::PlayerDataLock()) {
  int32_t picked = -1;
  const int32_t count = Mission::SquadCount < 0 ? 0 : Mission::SquadCount > kSquadCapacity ? kSquadCapacity : Mission::SquadCount;
  // The search does not stop at the first hit: where squads overlap the later one wins, which is
  // also the one drawn on top.
  for (int32_t i = 0; i < count; ++i) {
    const SquadView q = ViewOf(Mission::Squads[i], count);
    const float r = SquadHalfLength(q.ships) * f.width / kMapSpan;
    const Math::Vector3 p = f.Map(q.position);
    const float m[2] = {mx - p.x, my - p.y};
    const Math::Matrix4 frame = Screens::LookAtMatrix(q.facing);
    // Projects the mouse's distance from the squad onto the squad's own axes, u along the bar and
    // v across it, so a turned bar can be tested like an upright box.
    const float u = m[0] * frame.m[0] + m[1] * frame.m[1];
    const float v = m[0] * frame.m[4] + m[1] * frame.m[5];
    if (std::fabs(u) < r && std::fabs(v) < 32 * f.s && q.unpickable == 0) {
      // A link to no squad of the table picks nothing rather than an index past it.
      const int32_t link = Mission::Squads[i].linkedSquad;
      // Pointing at a linked squad picks the one it is linked to: with squad 3 linked to squad 1,
      // the mouse over 3 gives 1.
      picked = link < 0 ? i : link < count ? link : -1;
    }
  }
  return picked;
}

}  // namespace

// Half the length of a squad's bar in world units, for drawing and picking alike. Counts below 1
// are taken as 1 and above 5 as 5; three ships give about 79, four about 109 and five about 138.
float SquadHalfLength(int32_t ships) {
  constexpr float c = 0.98480773f;
  switch (ships < 1 ? 1 : ships > 5 ? 5 : ships) {
    case 1: return 20.0f;
    case 2: return 50.0f;
    case 3: return 60.0f * c + 20.0f;
    case 4: return 60.0f * (c + 0.5f) + 20.0f;
    default: return 120.0f * c + 20.0f;
  }
}

void DrawMissionFile(const Math::Vector3& topLeft, const Math::Vector3& bottomRight, const uint8_t* data,
                     int32_t length) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // 1.
  if (data == nullptr || gfx == nullptr || length < 0) return;
  // The squads come first; bytes that do not even hold them whole are no mission to show.
  Core::ByteReader in(data, size_t(length));
  const int32_t gameType = in.i32();
  const int32_t n = in.i32();
  // Static keeps more than fifty kilobytes off the stack. It also means that two threads must not
  // be in here at once.
  static SquadView squads[kSquadCapacity];
  int32_t count = 0;
  for (int32_t i = 0; in.ok() && i < n; ++i) {
    const MissionFile::SquadRecord r = MissionFile::ReadSquad(in);
    // Squads past the capacity are read and dropped, so the next section is still found. The final
    // count is not known yet, so links are held to the capacity here and to the real count after
    // the loop.
    if (in.ok() && count < kSquadCapacity) squads[count++] = ViewOf(r, kSquadCapacity);
  }
  // Leaves before SetUp, so refused data draws nothing and changes no graphics state.
  if (!in.ok() || n < 0) return;
  // A link to a squad the preview does not hold is none.
  for (int32_t i = 0; i < count; ++i)
    if (squads[i].link >= count) squads[i].link = -1;
  // 2-4.
  SetUp(*gfx, topLeft, bottomRight);
  const Frame f = MakeFrame(topLeft, bottomRight);
  // Drawn only after all squads are read, since a link may point to a squad that comes later in
  // the file.
  for (int32_t i = 0; i < count; ++i) {
    const SquadView& q = squads[i];
    DrawSquad(*gfx, f, q, q.link >= 0 ? &squads[q.link].position : nullptr, false);
  }
  // The capture-the-pod block: at most 8 bases of 4 spawns drawn, the rest passed over.
  if (in.ok() && MissionFile::HasPods(gameType)) {
    const int32_t bases = in.i8();
    const int32_t spawns = in.i8();
    // Marks the reader as failed, which skips the world objects too: after a bad count their place
    // in the data is unknown.
    if (bases < 0 || spawns < 0) in.fail();
    for (int32_t b = 0; in.ok() && b < bases; ++b) {
      Math::Vector3 points[1 + kSpawnCapacity], facings[1 + kSpawnCapacity];
      // A base holds spawns + 1 points followed by spawns facings. Each is read in full, and only
      // those that fit the arrays are kept.
      for (int32_t k = 0; k <= spawns; ++k) {
        const float x = in.f32(), y = in.f32(), z = in.f32();
        if (k <= kSpawnCapacity) points[k] = Math::Vector3(x, y, z);
      }
      for (int32_t k = 1; k <= spawns; ++k) {
        const float x = in.f32(), y = in.f32(), z = in.f32();
        if (k <= kSpawnCapacity) facings[k] = Math::Vector3(x, y, z);
      }
      if (in.ok() && b < kBaseCapacity)
        DrawBase(*gfx, f, gameType, b, spawns < kSpawnCapacity ? spawns : kSpawnCapacity, points, facings);
    }
  }
  // World objects: each section only while the data goes on past its count.
  gfx->PushMatrix();
  gfx->Translate(f.width / 2, f.height / 2, 0);
  gfx->Scale(f.s, f.s, f.s);
  auto section = [&in]() {
    const int32_t c = in.i32();
    return in.ok() && in.remaining() > 0 ? c : 0;
  };
  // Asteroid fields, wormholes and barriers follow in this order, each a count and then its
  // records. A record that fails to read is not drawn and ends the rest, while what is already on
  // the map stays.
  if (in.ok()) {
    const int32_t fields = section();
    for (int32_t i = 0; in.ok() && i < fields; ++i) {
      const MissionFile::AsteroidFieldRecord a = MissionFile::ReadAsteroidField(in);
      if (in.ok()) DrawAsteroidField(*gfx, a.centre, a.radius);
    }
  }
  if (in.ok()) {
    const int32_t wormholes = section();
    for (int32_t i = 0; in.ok() && i < wormholes; ++i) {
      const MissionFile::WormholeRecord w = MissionFile::ReadWormhole(in);
      if (in.ok()) DrawWormhole(*gfx, w.position.x, w.position.y, w.group);
    }
  }
  if (in.ok()) {
    const int32_t barriers = section();
    for (int32_t i = 0; in.ok() && i < barriers; ++i) {
      const MissionFile::BarrierRecord b = MissionFile::ReadBarrier(in);
      if (in.ok()) DrawBarrier(*gfx, b);
    }
  }
  gfx->PopMatrix();
  gfx->Colour3(1, 1, 1);
  // This pop belongs to the push in SetUp, the one before it to the world objects above.
  gfx->PopMatrix();
  gfx->SetStencilTest(false, 6, 1, 1);
}

// The point counts from the rectangle's top-left corner, so the frame is built at 0, 0. Width and
// height must be those the map is drawn with, or the squads found will not be those seen.
int32_t PickSquad(float x, float y, float width, float height) {
  Kernel::MutexLock players(Match::PlayerDataLock());
  return PickIn(MakeFrame(Math::Vector3(0, 0, 0), Math::Vector3(width, height, 0)), x, y);
}

int32_t DrawSquadMap(const Math::Vector3& topLeft, const Math::Vector3& bottomRight, bool showNames) {
  // 1. The mission tables are under "PlayerData" (the network thread installs a map and writes
  // the squads' edits), which comes after "GamePhase".
  Kernel::MutexLock phase(Match::GamePhaseLock());
  Kernel::MutexLock players(Match::PlayerDataLock());
  // 2.
  if (World::worldInitialised == 0) World::SetDefaultLayout();
  const Frame f = MakeFrame(topLeft, bottomRight);
  // 4. Picking, before anything is drawn.
  int32_t picked = -1;
  if (Input::InputSystem* input = Input::InputSystem::Get())
    picked = PickIn(f, input->MouseX() - topLeft.x, input->MouseY() - topLeft.y);
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  // The pick has been made by now, so the caller gets it even with nothing to draw on.
  if (gfx == nullptr) return picked;
  // 3.
  SetUp(*gfx, topLeft, bottomRight);
  // 5-6.
  const int32_t count = Mission::SquadCount < 0 ? 0 : Mission::SquadCount > kSquadCapacity ? kSquadCapacity : Mission::SquadCount;
  for (int32_t i = 0; i < count; ++i) {
    const SquadView q = ViewOf(Mission::Squads[i], count);
    // Lights the picked squad and those linked to it. As PickIn answers with the link's target,
    // pointing at one of a linked pair lights both.
    const bool lit = picked >= 0 && (i == picked || q.link == picked);
    DrawSquad(*gfx, f, q, q.link >= 0 ? &Mission::Squads[q.link].position : nullptr, lit);
  }
  // 7.
  if (MissionFile::HasPods(Mission::GameType)) {
    const MissionFile::PodLayout& pods = Mission::Pods;
    const int32_t bases = pods.baseCount < kBaseCapacity ? pods.baseCount : kBaseCapacity;
    const int32_t spawns = pods.spawnsPerBase < kSpawnCapacity ? pods.spawnsPerBase : kSpawnCapacity;
    for (int32_t b = 0; b < bases; ++b)
      DrawBase(*gfx, f, Mission::GameType, b, spawns, pods.points[size_t(b)].data(), pods.facings[size_t(b)].data());
  }
  // 8.
  gfx->PushMatrix();
  gfx->Translate(f.width / 2, f.height / 2, 0);
  gfx->Scale(f.s, f.s, f.s);
  for (int32_t i = 0; i < Mission::AsteroidFieldCount && i < Mission::kMaxAsteroidFields; ++i)
    DrawAsteroidField(*gfx, Mission::AsteroidFields[i].centre, Mission::AsteroidFields[i].radius);
  for (const MissionFile::WormholeRecord& w : Mission::Wormholes) DrawWormhole(*gfx, w.position.x, w.position.y, w.group);
  for (const MissionFile::BarrierRecord& b : Mission::Barriers) DrawBarrier(*gfx, b);
  gfx->PopMatrix();
  // The holders' names over everything of the map, where a field would hide them.
  GUI::Font* font = Screens::Font();
  if (showNames && font != nullptr && font->IsLoaded()) {
    for (int32_t i = 0; i < count; ++i) {
      // The world objects' matrix is popped by now, so the position goes through Map again and the
      // text is not shrunk by the map's scale.
      const Math::Vector3 p = f.Map(Mission::Squads[i].position);
      gfx->Colour4(1, 1, 1, Mission::Squads[i].arrivalTurn > 0 ? 0.5f : 1.0f);
      // A squad number of 255 is no squad, yet it could equal an index when the table holds 256,
      // hence the separate test.
      for (int32_t player = 0; player < Match::PlayerCount && player < Match::kComputer; ++player)
        if (Match::PlayerTable[player].squad != 255 && Match::PlayerTable[player].squad == i)
          font->DrawText(p.x, p.y, 1.0f, false, Match::PlayerTable[player].name);
    }
  }
  // 9.
  gfx->Colour3(1, 1, 1);
  gfx->PopMatrix();
  // Without this, whatever the screen draws next would still be limited to the map's rectangle.
  gfx->SetStencilTest(false, 6, 1, 1);
  return picked;
}

}  // namespace MapPreview
