/*
 * Lists the mission files six to a page, draws each readable one as a small map, and hands the
 * picked name to Open. Waking refills the shared list: the folder walk gathers the names, then
 * each file's bytes are read into memory. Every frame settles the page, draws the cells, handles
 * the mouse over them, and last tests the two buttons that leave. Previews are parsed again each
 * frame from the stored bytes. Page and choice outlast a refill, so both are checked against the
 * new count.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "editor/EditorState.h"
#include "editor/GameDataLoader.h"
#include "editor/MissionIo.h"
#include "editor/Modules.h"
#include "engine/core/FileSys.h"
#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Button.h"
#include "engine/services/input/InputSystem.h"
#include "game/world/MissionFile.h"
#include "platform/Clock.h"

namespace Editor {

MapList mapList;

namespace {

constexpr int32_t kOne = 1, kSourceAlpha = 6, kOneMinusSourceAlpha = 7;
constexpr int32_t kStencilEqual = 3, kStencilAlways = 6, kKeep = 0, kReplace = 4;

// The folder walk reports each file once; past the list's capacity the rest are left out.
int ListFile(const char* name) {
  if (name == nullptr || mapList.count >= MapList::kCapacity) return 0;
  const int32_t i = mapList.count++;
  mapList.names[i] = name;
  return 0;
}

bool Button(float x, float y, const char* label) {
  const bool clicked = GUI::DoButton(x, y, 0.0f, wideButtonSkin, nullptr, true, false);
  if (textFont != nullptr && Gfx::GfxEngine::Get() != nullptr) textFont->DrawText(x, y, 1.0f, true, label);
  return clicked;
}

const float* TeamColour(int32_t team) {
  static const float kGrey[3] = {0.5f, 0.5f, 0.5f};
  return team >= 0 && team < MissionFile::kTeamCount ? kTeamColours[team] : kGrey;
}

// A strip of half-height 16 from a to b, with a picture when one is loaded.
void Strip(Gfx::GfxEngine* gfx, Math::Vector3 a, Math::Vector3 b, uint32_t texture) {
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float length = std::sqrt(dx * dx + dy * dy);
  // Two equal ends give no direction, and the division below would be by zero.
  if (length <= 0.0f) return;
  // (nx, ny) is the strip's direction turned a quarter and made 16 long. From (0, 0) to (64, 0) it
  // is (0, 16) and t is 2: the picture coordinate advances by one for each 32 units, so long
  // strips do not stretch it.
  const float nx = -dy / length * 16.0f, ny = dx / length * 16.0f, t = length / 32.0f;
  const Math::Vector3 a0(a.x + nx, a.y + ny, 0.0f), a1(a.x - nx, a.y - ny, 0.0f);
  const Math::Vector3 b0(b.x + nx, b.y + ny, 0.0f), b1(b.x - nx, b.y - ny, 0.0f);
  if (texture != 0) {
    gfx->DrawTexturedTriangle(a0, 0.0f, 0.0f, a1, 1.0f, 0.0f, b1, 1.0f, t, texture);
    gfx->DrawTexturedTriangle(a0, 0.0f, 0.0f, b1, 1.0f, t, b0, 0.0f, t, texture);
  } else {
    gfx->DrawTriangle(a0, a1, b1);
    gfx->DrawTriangle(a0, b1, b0);
  }
}

// Draws a fan of 12 triangles, 30 degrees each, so the rim is a twelve-sided outline whose corners
// lie on radius r.
void Disc(Gfx::GfxEngine* gfx, Math::Vector3 c, float r) {
  for (int32_t k = 0; k < 12; ++k) {
    const float a0 = float(k) * 30.0f * 3.14159265f / 180.0f, a1 = float(k + 1) * 30.0f * 3.14159265f / 180.0f;
    gfx->DrawTriangle(c, Math::Vector3(c.x + r * std::sin(a0), c.y + r * std::cos(a0), 0.0f),
                      Math::Vector3(c.x + r * std::sin(a1), c.y + r * std::cos(a1), 0.0f));
  }
}

// The picture of a slot's design; the random-ship picture for "Random" or a name no design has.
uint32_t ShipPicture(const std::array<char, MissionFile::kShipTypeBytes>& type) {
  const std::string name(type.data(), strnlen(type.data(), type.size()));
  // "Random" is itself a design when the table had room for it, so it is tested before the search
  // and gets the same picture either way.
  if (name == kRandomDesignName) return randomShipTexture;
  const int32_t d = FindShipDesign(name.c_str());
  return d >= 0 ? Items::Current().designs[d].picture : randomShipTexture;
}

}  // namespace

MissionOpenThread::MissionOpenThread() : Kernel::Thread("MissionOpenThread", 500, false) {}

bool MissionOpenThread::Init() {
  mapList.count = 0;
  return true;
}

// An empty file is a success with no bytes. A read that comes up short is also a success: the
// vector is cut to the bytes that arrived, and the preview's own check decides whether they make a
// mission.
bool MissionOpenThread::LoadPreviewFile(const char* name, std::vector<uint8_t>& out) {
  out.clear();
  FileSys::File file;
  if (name == nullptr || !file.Open(name, FileSys::File::kRead, false)) return false;
  out.resize(file.GetSize());
  const uint32_t got = out.empty() ? 0 : file.ReadAll(out.data());
  file.Close();
  out.resize(got);
  return true;
}

void MissionOpenThread::OnWake() {
  // All 100 slots are emptied, since the new list may be shorter, and shrink_to_fit asks for the
  // memory back, which clear alone would keep.
  for (int32_t i = 0; i < MapList::kCapacity; ++i) {
    mapList.contents[i].clear();
    mapList.contents[i].shrink_to_fit();
    mapList.read[i] = false;
  }
  mapList.count = 0;
  FileSys::ForEachFile("*.mis", &ListFile);
  for (int32_t i = 0; i < mapList.count; ++i) {
    mapList.read[i] = LoadPreviewFile(mapList.names[i].c_str(), mapList.contents[i]);
  }
}

// Cells are 200 pixels wide and 250 apart, three to a row. k = 5 gives column 2, row 1: left 550,
// top 300, right 750, bottom 500, so a page of six stays above the buttons at 568.
void MissionOpenThread::CellCorners(int32_t k, float& left, float& top, float& right, float& bottom) {
  left = 50.0f + 250.0f * float(k % 3);
  top = 50.0f + 250.0f * float(k / 3);
  right = left + 200.0f;
  bottom = top + 200.0f;
}

void MissionOpenThread::Run() {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  Input::InputSystem* in = Input::InputSystem::Get();
  if (gfx != nullptr) {
    gfx->Begin2D(0, 0, 800, 600);
    gfx->Colour3(0.0f, 0.0f, 0.0f);
    gfx->DrawQuad(400.0f, 300.0f, 400.0f, 300.0f);
    gfx->Colour3(1.0f, 1.0f, 1.0f);
  }
  const bool leftDown = in != nullptr && in->MouseButtonDown(0) != 0;
  if (Button(150.0f, 568.0f, "Next Set")) mapList.firstShown += kPerPage;
  if (Button(50.0f, 568.0f, "Last Set")) mapList.firstShown -= kPerPage;
  // The upper limit goes first and zero last, because a list shorter than a page makes the upper
  // limit negative. With 8 files, "Next Set" from 0 asks for 6 and is held at 2, showing maps 3 to
  // 8; with 4 files the limit is -2 and becomes 0.
  if (mapList.firstShown > mapList.count - kPerPage) mapList.firstShown = mapList.count - kPerPage;
  if (mapList.firstShown < 0) mapList.firstShown = 0;
  const int32_t first = mapList.firstShown;
  const int32_t last = first + kPerPage < mapList.count ? first + kPerPage : mapList.count;
  if (textFont != nullptr && gfx != nullptr) {
    textFont->DrawTextF(0.0f, 0.0f, 1.0f, false, "Browsing maps %i-%i of %i", first + 1, last, mapList.count);
  }
  const float mouseX = in != nullptr ? in->MouseX() : -1.0f, mouseY = in != nullptr ? in->MouseY() : -1.0f;
  for (int32_t i = first; i < last; ++i) {
    float left, top, right, bottom;
    CellCorners(i - first, left, top, right, bottom);
    if (gfx != nullptr) {
      if (i == mapList.chosen) gfx->Colour3(1.0f, 1.0f, 0.0f);
      else gfx->Colour3(1.0f, 1.0f, 1.0f);
      if (textFont != nullptr) textFont->DrawText((left + right) * 0.5f, top - 16.0f, 1.0f, true, mapList.names[i].c_str());
    }
    if (mouseX >= left && mouseX <= right && mouseY >= top && mouseY <= bottom) {
      // The title above was coloured by the old choice, so it turns yellow a frame later than the
      // border.
      if (leftDown) mapList.chosen = i;
      if (gfx != nullptr) {
        if (i == mapList.chosen) gfx->Colour3(1.0f, 1.0f, 0.0f);
        gfx->SetLineWidth(3.0f);
        gfx->DrawLine(Math::Vector3(left, top, 0), Math::Vector3(right, top, 0));
        gfx->DrawLine(Math::Vector3(right, top, 0), Math::Vector3(right, bottom, 0));
        gfx->DrawLine(Math::Vector3(right, bottom, 0), Math::Vector3(left, bottom, 0));
        gfx->DrawLine(Math::Vector3(left, bottom, 0), Math::Vector3(left, top, 0));
        gfx->SetLineWidth(1.0f);
      }
    }
    if (mapList.read[i]) {
      DrawPreview(Math::Vector3(left, top, 0.0f), Math::Vector3(right, bottom, 0.0f), mapList.contents[i]);
    }
  }
  if (gfx != nullptr) gfx->Colour3(1.0f, 1.0f, 1.0f);
  if (Button(520.0f, 575.0f, "Default")) {
    mapList.chosen = -1;
    // With null, MissionOpener loads nothing and only wakes the editing screen, so the open map
    // stays. "Open" with no valid choice ends the same way.
    Open(nullptr);
    Sleep(-1);
  } else if (Button(400.0f, 575.0f, "Open")) {
    const int32_t chosen = mapList.chosen;
    // The choice survives a reopening: the list may have shrunk under it since.
    const std::string name = chosen >= 0 && chosen < mapList.count ? mapList.names[chosen] : std::string();
    Open(name.empty() ? nullptr : name.c_str());
    Sleep(-1);
  }
  if (gfx != nullptr) gfx->End2D();
  Platform::SleepMilliseconds(10);
}

void MissionOpenThread::DrawPreview(Math::Vector3 topLeft, Math::Vector3 bottomRight,
                                    const std::vector<uint8_t>& contents) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  const float width = bottomRight.x - topLeft.x;
  // Pixels per map unit: 0.1 for a 200-pixel cell, since 2000 units span the width.
  const float w = width / 2000.0f;
  // 1. The frame.
  gfx->Colour3(0.3f, 0.3f, 0.8f);
  gfx->SetLineWidth(1.0f);
  gfx->DrawLine(Math::Vector3(topLeft.x, topLeft.y, 0), Math::Vector3(bottomRight.x, topLeft.y, 0));
  gfx->DrawLine(Math::Vector3(bottomRight.x, topLeft.y, 0), Math::Vector3(bottomRight.x, bottomRight.y, 0));
  gfx->DrawLine(Math::Vector3(bottomRight.x, bottomRight.y, 0), Math::Vector3(topLeft.x, bottomRight.y, 0));
  gfx->DrawLine(Math::Vector3(topLeft.x, bottomRight.y, 0), Math::Vector3(topLeft.x, topLeft.y, 0));
  // The whole file is read and checked before anything is drawn: a short or damaged file shows
  // the frame only.
  MissionFile::Mission m;
  std::string error;
  // This exit comes before the stencil, culling and matrix are changed, so there is nothing to
  // undo. An exit added further down would have to restore them.
  if (!MissionFile::Read(contents, m, &error)) return;

  // Flat shapes are drawn whichever way they wind.
  gfx->SetCulling(false);
  // 2. Clip to the cell through the stencil.
  const float cx = (topLeft.x + bottomRight.x) * 0.5f, cy = (topLeft.y + bottomRight.y) * 0.5f;
  const float hw = width * 0.5f, hh = (bottomRight.y - topLeft.y) * 0.5f;
  // The quad writes 1 into the stencil over the cell, with colour off so that it stays unseen.
  // From then on pixels pass only where the stencil holds 1, so a squad or field near the map's
  // edge cannot spill into the next cell.
  gfx->SetStencilTest(true, kStencilAlways, 1, 1);
  gfx->SetStencilOp(kKeep, kKeep, kReplace);
  gfx->SetColourMask(false, false, false, false);
  gfx->DrawQuad(cx, cy, hw, hh);
  gfx->SetColourMask(true, true, true, true);
  gfx->SetStencilTest(true, kStencilEqual, 1, 1);
  gfx->SetStencilOp(kKeep, kKeep, kKeep);

  // 3. Map units from here on: the map's corner (-1000, -1000) at the cell's top left.
  gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
  gfx->SetPointSize(width * 48.0f / 2000.0f);
  gfx->SetPointSmooth(true);
  gfx->PushMatrix();
  gfx->Translate(topLeft.x, topLeft.y, 0.0f);
  gfx->Scale(w, w, 1.0f);
  // The last call acts on a point first: (500, -1000) becomes (1500, 0), then (150, 0) after
  // scaling by 0.1, and then moves to the cell's corner.
  gfx->Translate(1000.0f, 1000.0f, 0.0f);

  // 5. Squads.
  const int32_t squads = int32_t(m.squads.size());
  for (int32_t i = 0; i < squads; ++i) {
    const MissionFile::SquadRecord& s = m.squads[size_t(i)];
    const float alpha = s.arrival > 0 ? 0.5f : 1.0f;
    const float* c = TeamColour(s.team);
    // n indexes the ship arrays, so it is held within 1..kMaxShips. A count of 0 still draws one
    // ship.
    const int32_t n = s.shipCount < 1 ? 1 : s.shipCount > MissionFile::kMaxShips ? MissionFile::kMaxShips : s.shipCount;
    const float length = std::sqrt(s.facing.x * s.facing.x + s.facing.y * s.facing.y);
    // A zero facing cannot be normalised and is taken as up, which is -Y here.
    const Math::Vector3 f = length > 0.0f ? Math::Vector3(s.facing.x / length, s.facing.y / length, 0.0f)
                                          : Math::Vector3(0.0f, -1.0f, 0.0f);
    gfx->PushMatrix();
    gfx->Translate(s.position.x, s.position.y, 0.0f);
    gfx->MultMatrix(LookAtMatrix(f));
    gfx->Colour4(c[0], c[1], c[2], 0.5f * alpha);
    gfx->DrawQuad(0.0f, 0.0f, SquadHalfWidth(n), 32.0f);
    gfx->Colour4(1.0f, 1.0f, 1.0f, alpha);
    for (int32_t j = 0; j < n; ++j) {
      gfx->DrawTexturedQuad(s.offsets[size_t(j)][0], s.offsets[size_t(j)][1], 16.0f, 16.0f, ShipPicture(s.shipTypes[size_t(j)]));
    }
    gfx->PopMatrix();
    // The squad's matrix is gone by now, so f is used as a map direction; 256 units are 25.6
    // pixels in a 200-pixel cell.
    gfx->DrawLine(s.position, Math::Vector3(s.position.x + 256.0f * f.x, s.position.y + 256.0f * f.y, 0.0f));
    if (s.link >= 0 && s.link < squads) {
      const Math::Vector3 to = m.squads[size_t(s.link)].position;
      gfx->Colour4(0.8f, 0.2f, 0.6f, alpha);
      gfx->DrawLine(s.position, to);
      const float dx = to.x - s.position.x, dy = to.y - s.position.y, d = std::sqrt(dx * dx + dy * dy);
      if (d > 0.0f) {
        const Math::Vector3 mid(s.position.x + dx * 0.5f, s.position.y + dy * 0.5f, 0.0f);
        const float stroke = 10.0f / w;
        // 135 and 225 degrees from the link's direction both point backwards: for a link along +X
        // they give about (-0.71, 0.71) and (-0.71, -0.71), an arrowhead aimed at the linked
        // squad.
        for (float degrees : {135.0f, 225.0f}) {
          const float r = degrees * 3.14159265f / 180.0f;
          const float px = (dx * std::cos(r) - dy * std::sin(r)) / d, py = (dx * std::sin(r) + dy * std::cos(r)) / d;
          gfx->DrawLine(mid, Math::Vector3(mid.x + stroke * px, mid.y + stroke * py, 0.0f));
        }
      }
      gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    }
  }
  // 6. Spawn points (the bases themselves are not drawn).
  if (MissionFile::HasPods(m.gameType)) {
    for (int32_t b = 0; b < m.pods.baseCount && b < MissionFile::kMaxBases; ++b) {
      // Spawn points count from 1 and entry 0 is passed over; p can reach kMaxSpawns, so each row
      // must hold kMaxSpawns + 1 entries.
      for (int32_t p = 1; p <= m.pods.spawnsPerBase && p <= MissionFile::kMaxSpawns; ++p) {
        const Math::Vector3 at = m.pods.points[size_t(b)][size_t(p)];
        const Math::Vector3 d = m.pods.facings[size_t(b)][size_t(p)];
        gfx->PushMatrix();
        gfx->Translate(at.x, at.y, 0.0f);
        gfx->MultMatrix(LookAtMatrix(d));
        gfx->SetBlendMode(kOne, kOne);
        // b indexes the eight team colours directly, so kMaxBases must not exceed 8.
        gfx->Colour4(kTeamColours[b][0], kTeamColours[b][1], kTeamColours[b][2], 1.0f);
        gfx->DrawQuad(0.0f, 0.0f, 16.0f, 16.0f);
        gfx->SetBlendMode(kSourceAlpha, kOneMinusSourceAlpha);
        gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
        const CTPModule* pods = CTPModule::instance;
        if (pods != nullptr && pods->spawnTexture != 0) gfx->DrawTexturedQuad(0.0f, 0.0f, 16.0f, 16.0f, pods->spawnTexture);
        gfx->PopMatrix();
      }
    }
  }
  // 7. Asteroid fields.
  gfx->Colour4(0.5f, 0.25f, 0.0f, 0.6f);
  for (const MissionFile::AsteroidFieldRecord& a : m.asteroidFields) Disc(gfx, a.centre, a.radius);
  // 8. Wormholes.
  for (const MissionFile::WormholeRecord& h : m.wormholes) {
    const float* c = TeamColour(h.group);
    gfx->Colour4(c[0], c[1], c[2], 1.0f);
    const WormholeModule* holes = WormholeModule::instance;
    if (holes != nullptr && holes->picture != 0) {
      gfx->SetBlendMode(kSourceAlpha, kOne);
      gfx->DrawTexturedQuadUV(h.position.x, h.position.y, 32.0f, 32.0f, holes->picture, 0.0f, 0.0f, holes->pictureS,
                              holes->pictureT);
      gfx->SetBlendMode(kSourceAlpha, kOneMinusSourceAlpha);
    } else {
      gfx->DrawQuad(h.position.x, h.position.y, 32.0f, 32.0f);
    }
  }
  // 9. Barriers: the wall, a strip for each thing it stops, and the team it lets through.
  const BarrierModule* walls = BarrierModule::instance;
  // Without the module every strip falls back to texture 0, which Strip draws as plain triangles
  // in the current colour.
  auto texture = [walls](int32_t k) { return walls != nullptr ? walls->textures[k] : 0u; };
  for (const MissionFile::BarrierRecord& r : m.barriers) {
    gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
    Strip(gfx, r.from, r.to, texture(0));
    if (r.hitsShips != 0) Strip(gfx, r.from, r.to, texture(1));
    if (r.hitsMissiles != 0) Strip(gfx, r.from, r.to, texture(2));
    if (r.hitsPhased != 0) Strip(gfx, r.from, r.to, texture(3));
    if (r.team >= 0) {
      const float* c = TeamColour(r.team);
      gfx->Colour4(c[0], c[1], c[2], 1.0f);
      Strip(gfx, r.from, r.to, texture(4));
    }
  }
  // 10.
  gfx->PopMatrix();
  gfx->Colour4(1.0f, 1.0f, 1.0f, 1.0f);
  gfx->SetPointSmooth(false);
  // The cell's stencil is cleared again so the next cell's clip is its own.
  gfx->SetStencilTest(true, kStencilAlways, 0, 1);
  gfx->SetStencilOp(kKeep, kKeep, kReplace);
  gfx->SetColourMask(false, false, false, false);
  gfx->DrawQuad(cx, cy, hw, hh);
  gfx->SetColourMask(true, true, true, true);
  gfx->SetStencilOp(kKeep, kKeep, kKeep);
  gfx->SetStencilTest(false, 0, 0, 0);
}

}  // namespace Editor
