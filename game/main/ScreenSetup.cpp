/*
 * Fills the art record shared by the screens, mostly with textures the start-up loader already
 * holds. StartupTexture only looks an id up by file name and gives 0 for an unknown or not yet
 * loaded picture, so LoadSoundsAndArt calls this after its loading loop.
 */
#include "engine/services/gfx/Texture.h"
#include "engine/services/gui/Skin.h"
#include "game/main/Game.h"
#include "game/match/Session.h"
#include "game/screens/FrontEnd.h"
#include "game/screens/ScreenArt.h"
#include "game/screens/WaitRoom.h"
#include "game/world/KeyedTexture.h"

namespace Game {

void InstallScreenArt() {
  Screens::Art& art = Screens::art;
  art.version = kVersion;
  art.randomShip = StartupTexture("Ships\\Random.bmp");
  art.selectorColour = StartupTexture("Misc\\Selector_Color.bmp");
  art.particle = StartupTexture("Misc\\Part.bmp");
  art.base = StartupTexture("Misc\\Base.bmp");
  art.spawnGradient = StartupTexture("Misc\\SpawnGradient.bmp");
  // Spawn.bmp has two art rows, keyed and mask; the lookup stops at the first, the keyed one.
  art.spawnKeyed = StartupTexture("Misc\\Spawn.bmp");
  art.scrollArrow = Gfx::LoadKeyedTexture("Misc\\ScrollArrow.bmp", nullptr, nullptr);
  // Loaded only while the slot is 0, so an id already there is kept.
  if (art.shipArrow == 0) art.shipArrow = GUI::LoadImageTexture("Misc\\ShipArrow.bmp", nullptr, nullptr);
  art.magicOverlays[0] = StartupTexture("Components\\MagicComp.bmp");
  art.magicOverlays[1] = StartupTexture("Missiles\\MagicMissile.bmp");
  art.magicOverlays[2] = StartupTexture("Upgrades\\MagicUpgrade.bmp");
  art.timing = StartupTexture("Missiles\\Timing.bmp");
  art.disabled = StartupTexture("Missiles\\Disabled.bmp");
  art.destructing = StartupTexture("Missiles\\Destructing.bmp");
  art.shipQuota = StartupTexture("Ships\\ShipQuota.bmp");
}

}  // namespace Game
