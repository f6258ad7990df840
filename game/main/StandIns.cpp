#include "game/main/StandIns.h"

#include "engine/services/gfx/GfxEngine.h"
#include "engine/services/gui/Font.h"
#include "game/main/Game.h"
#include "game/screens/ScreenArt.h"
#include "game/world/ItemTables.h"

namespace ShipInfo {
void Display(const Items::ShipDesign& design, float x, float y) {
  Gfx::GfxEngine* gfx = Gfx::GfxEngine::Get();
  if (gfx == nullptr) return;
  gfx->Colour3(1, 1, 1);
  Screens::DrawShipTexture(design.picture, design.size, x, y);
  if (Game::normalFont != nullptr && Game::normalFont->IsLoaded()) Game::normalFont->DrawText(x + 40, y - 8, 1.0f, false, design.name);
}
}  // namespace ShipInfo
